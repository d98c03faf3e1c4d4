// The read-ahead buffer through which the comparison reads a compared file.
#pragma once

#include <array>
#include <cstdint>

#include "files/XDOS.h"

constexpr int32_t BlockSize = 4096;

struct VNXBuf {
  std::array<uint8_t, BlockSize> Data{};
  int32_t Count = 0;      // valid bytes after the last fill
  int32_t Index = 0;      // 1-based number of the current byte; 0 right after a fill
  int32_t ErrorCode = 0;  // I/O result of the last fill, or 100 after an access outside Data

  // Reads up to a block from the stream's current position.
  void bufFill(xdos::FileHandle stream);
  uint8_t bufCurrent();
  void bufAdvance() { ++Index; }
  bool bufInRange() const { return Index >= 0 && Index <= Count; }
};
