// The read-ahead buffer through which the comparison reads a compared file.
//
// The comparison works in blocks of 4096 bytes; the buffer reads the file
// further ahead, in one platform read per 128 KiB, and hands out one block per
// fill. Every block holds exactly the bytes a block-by-block reading would give.
//
// The buffer has two storages: the one the blocks come from, and a spare into
// which the next 128 KiB may be read beforehand, on another thread, while the
// comparison goes on (see BackgroundReads). When the blocks of the first run
// out, the bytes left in it are put before the spare's and the two change places.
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
  // Bytes read at a time.
  static constexpr size_t ReadAheadSize = 32 * BlockSize;

  const uint8_t* Data = nullptr;  // the current block
  int32_t Count = 0;      // valid bytes after the last fill
  int32_t Index = 0;      // 1-based number of the current byte; 0 right after a fill
  int32_t ErrorCode = 0;  // I/O result of the last fill, or 100 after an access outside Data

  // The next block from the stream's position (as far as the read-ahead has come).
  void bufFill(platform::FileHandle stream);
  uint8_t bufCurrent();
  void bufAdvance() { ++Index; }
  bool bufInRange() const { return Index >= 0 && Index <= Count; }

  // True while the stream has run ahead of the current block: bytes after it
  // are held, or the spare holds bytes read beforehand.
  bool holdsReadAhead() const { return consumed_ < stored_ || spare_.state == SpareState::Read; }
  // How many bytes after the current block are held (from Data + Count on): at
  // least LookAhead unless the file ends before, or a read failed.
  int32_t heldAhead() const { return static_cast<int32_t>(stored_ - consumed_); }
  // Forgets what was read ahead (the stream is being positioned elsewhere).
  // Never while the spare is being read.
  void discardReadAhead();

  // Reading the spare beforehand. wantsSpareRead: the spare is free and the
  // file may hold more. prepareSpare allocates it. claimSpareRead (on the
  // comparison's thread) hands it to readSpare, which may then run on another
  // thread; until spareReadEnded is called for it, the caller touches neither
  // the spare nor the stream.
  bool wantsSpareRead() const;
  void prepareSpare();
  bool spareBeingRead() const { return spare_.state == SpareState::Claimed; }
  // The next fill takes the spare (and reads it first unless it was read beforehand).
  bool needsRefill() const;
  void claimSpareRead();
  void readSpare(platform::FileHandle stream);
  void spareReadEnded() { spare_.state = SpareState::Read; }

 private:
  // Room before the bytes a storage reads, for the bytes the other storage
  // still held when they changed places (fewer than a block and its look-ahead).
  static constexpr size_t CarriedRoom = BlockSize + LookAhead;

  // ReadAheadSize bytes after CarriedRoom, plus one block of slack, so that a
  // whole block behind Data is always memory of this buffer. Zeroed by the
  // allocator, which gets it zeroed from the system: a short file touches
  // only the pages it fills.
  struct ReleaseStorage {
    void operator()(uint8_t* storage) const;
  };
  using Storage = std::unique_ptr<uint8_t[], ReleaseStorage>;
  static Storage NewStorage();

  enum class SpareState : uint8_t { Empty, Claimed, Read };
  struct Spare {
    Storage storage;
    SpareState state = SpareState::Empty;
    size_t got = 0;    // bytes read into it, from CarriedRoom on
    int32_t code = 0;  // the read's result
  };

  void refill(platform::FileHandle stream);

  Storage storage_;
  size_t stored_ = 0;    // bytes held, from the storage's beginning
  size_t consumed_ = 0;  // of which handed out
  Spare spare_;
  bool endReached_ = false;
  int32_t deferredError_ = 0;  // a failed read-ahead, reported once its bytes are used up
};
