/*
 * Serves blocks out of one storage while a second one takes the next read. bufFill refills once
 * less than a block and its look-ahead is left, then points Data into the storage instead of
 * copying the block. A refill uses a spare read beforehand or reads it on the spot, and both paths
 * end in the same swap. End of file and a read error are kept as state that stops further reads.
 */
#include "files/read_ahead.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

void ReadAheadBuffer::ReleaseStorage::operator()(uint8_t* storage) const { std::free(storage); }

ReadAheadBuffer::Storage ReadAheadBuffer::NewStorage() {
  Storage storage(static_cast<uint8_t*>(std::calloc(CarriedRoom + ReadAheadSize + BlockSize, 1)));
  if (!storage) throw std::bad_alloc();
  return storage;
}

void ReadAheadBuffer::discardReadAhead() {
  stored_ = consumed_ = 0;
  spare_.state = SpareState::Empty;
  endReached_ = false;
  deferredError_ = 0;
}

bool ReadAheadBuffer::wantsSpareRead() const {
  return storage_ && spare_.state == SpareState::Empty && !endReached_ && deferredError_ == 0;
}

void ReadAheadBuffer::prepareSpare() {
  if (!spare_.storage) spare_.storage = NewStorage();
}

void ReadAheadBuffer::claimSpareRead() {
  prepareSpare();
  spare_.state = SpareState::Claimed;
}

void ReadAheadBuffer::readSpare(platform::FileHandle stream) {
  spare_.got = 0;
  spare_.code = platform::ReadBytes(stream, spare_.storage.get() + CarriedRoom, ReadAheadSize, spare_.got);
}

bool ReadAheadBuffer::needsRefill() const {
  return stored_ - consumed_ < CarriedRoom && !endReached_ && deferredError_ == 0;
}

// The spare, read now unless it was read beforehand, becomes the storage, with
// the bytes the storage still held put right before its own.
void ReadAheadBuffer::refill(platform::FileHandle stream) {
  if (spare_.state != SpareState::Read) {
    claimSpareRead();
    readSpare(stream);
  }
  size_t remaining = stored_ - consumed_;
  // The carried bytes end exactly at CarriedRoom, where the new ones begin, so Data stays
  // contiguous. With 4096 bytes left they go to offset 16, and consumed_ becomes 16.
  if (remaining > 0) std::memcpy(spare_.storage.get() + CarriedRoom - remaining, storage_.get() + consumed_, remaining);
  std::swap(storage_, spare_.storage);
  consumed_ = CarriedRoom - remaining;
  stored_ = CarriedRoom + spare_.got;
  if (spare_.code != 0) {
    deferredError_ = spare_.code;
  } else if (spare_.got < ReadAheadSize) {
    endReached_ = true;
  }
  spare_.state = SpareState::Empty;
}

void ReadAheadBuffer::bufFill(platform::FileHandle stream) {
  if (needsRefill()) refill(stream);
  size_t available = stored_ - consumed_;
  Index = 0;
  Data = storage_.get() + consumed_;
  // Bytes read before the failure are handed out first. Reporting clears the error, so the next
  // fill tries the stream again.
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
