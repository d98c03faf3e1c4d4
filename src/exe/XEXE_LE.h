// The LE/LX object table, read for one entry computation.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class TVNXFile;

constexpr uint16_t LEObjectSize = 24;

// Call init, then read, before asking for an offset; done frees the table.
class LEObjectTableHandler {
 public:
  void init(uint8_t count, std::span<const uint8_t> header);
  void read(TVNXFile& file, int32_t position);
  int32_t objectOffset(uint8_t n) const;
  int32_t entryOffset() const;
  void done();

 private:
  std::unique_ptr<uint8_t[]> table_;
  uint8_t count_ = 0;
  uint16_t size_ = 0;
  // A view, not a copy: the header bytes must outlive the last offset query.
  std::span<const uint8_t> header_;
};
