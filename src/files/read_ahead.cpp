#include "files/read_ahead.h"

#include <cstdlib>
#include <cstring>
#include <new>

void ReadAheadBuffer::ReleaseStorage::operator()(uint8_t* storage) const { std::free(storage); }

void ReadAheadBuffer::discardReadAhead() {
  stored_ = consumed_ = 0;
  endReached_ = false;
  deferredError_ = 0;
}

void ReadAheadBuffer::refill(platform::FileHandle stream) {
  size_t remaining = stored_ - consumed_;
  if (remaining > 0) std::memmove(storage_.get(), storage_.get() + consumed_, remaining);
  size_t wanted = ReadAheadSize - remaining;
  size_t got = 0;
  int32_t code = platform::ReadBytes(stream, storage_.get() + remaining, wanted, got);
  stored_ = remaining + got;
  consumed_ = 0;
  if (code != 0) {
    deferredError_ = code;
  } else if (got < wanted) {
    endReached_ = true;
  }
}

void ReadAheadBuffer::bufFill(platform::FileHandle stream) {
  if (!storage_) {
    storage_.reset(static_cast<uint8_t*>(std::calloc(ReadAheadSize + BlockSize, 1)));
    if (!storage_) throw std::bad_alloc();
  }
  if (stored_ - consumed_ < static_cast<size_t>(BlockSize + LookAhead) && !endReached_ && deferredError_ == 0) {
    refill(stream);
  }
  size_t available = stored_ - consumed_;
  Index = 0;
  Data = storage_.get() + consumed_;
  if (available == 0 && deferredError_ != 0) {
    ErrorCode = deferredError_;
    deferredError_ = 0;
    Count = 0;
    return;
  }
  Count = static_cast<int32_t>(available < static_cast<size_t>(BlockSize) ? available : BlockSize);
  consumed_ += static_cast<size_t>(Count);
  ErrorCode = 0;
}

uint8_t ReadAheadBuffer::bufCurrent() {
  // Tested against the whole block, not Count: a byte past Count is whatever the buffer holds.
  if (Data != nullptr && Index >= 1 && Index <= BlockSize) return Data[Index - 1];
  ErrorCode = 100;
  return 0;
}
