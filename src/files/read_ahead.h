// The read-ahead buffer through which the comparison reads a compared file.
//
// The comparison works in blocks of 4096 bytes; the buffer reads the file
// further ahead, in one platform read per 256 KiB, and hands out one block per
// fill. Every block holds exactly the bytes a block-by-block reading would give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

constexpr int32_t BlockSize = 4096;
// Bytes after the current block that the buffer holds where the file has them:
// an instruction that begins in a block is decoded whole.
constexpr int32_t LookAhead = 16;

class ReadAheadBuffer {
 public:
  const uint8_t* Data = nullptr;  // the current block
  int32_t Count = 0;      // valid bytes after the last fill
  int32_t Index = 0;      // 1-based number of the current byte; 0 right after a fill
  int32_t ErrorCode = 0;  // I/O result of the last fill, or 100 after an access outside Data

  // The next block from the stream's position (as far as the read-ahead has come).
  void bufFill(platform::FileHandle stream);
  uint8_t bufCurrent();
  void bufAdvance() { ++Index; }
  bool bufInRange() const { return Index >= 0 && Index <= Count; }

  // True while bytes read ahead of the current block are held.
  bool holdsReadAhead() const { return consumed_ < stored_; }
  // How many bytes after the current block are held (from Data + Count on): at
  // least LookAhead unless the file ends before, or a read failed.
  int32_t heldAhead() const { return static_cast<int32_t>(stored_ - consumed_); }
  // Forgets what was read ahead (the stream is being positioned elsewhere).
  void discardReadAhead();

 private:
  static constexpr size_t ReadAheadSize = 64 * BlockSize;

  void refill(platform::FileHandle stream);

  // ReadAheadSize bytes plus one block of slack, so that a whole block behind
  // Data is always memory of this buffer. Zeroed by the allocator, which gets
  // it zeroed from the system: a short file touches only the pages it fills.
  struct ReleaseStorage {
    void operator()(uint8_t* storage) const;
  };
  std::unique_ptr<uint8_t[], ReleaseStorage> storage_;
  size_t stored_ = 0;
  size_t consumed_ = 0;
  bool endReached_ = false;
  int32_t deferredError_ = 0;  // a failed read-ahead, reported once its bytes are used up
};
