// The PE section table, kept per file for RVA conversions.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class TVNXFile;

constexpr uint16_t PESectionSize = 40;

class PE_ObjectTableHandler {
 public:
  void init(uint8_t count);
  void read(TVNXFile& file, int32_t position);
  std::span<const uint8_t> getObject(uint8_t n) const;  // 1-based, not checked
  // The number of the last section that starts at or below the RVA; 0 for none.
  uint8_t findByRVA(int32_t rva) const;
  int32_t rvaToOffset(int32_t rva) const;
  void done();

  uint8_t count() const { return count_; }

 private:
  std::unique_ptr<uint8_t[]> table_;
  uint8_t count_ = 0;
  uint16_t size_ = 0;
};
