// The PE section table: RVA conversions over the bytes of a file's table.
#pragma once

#include <cstdint>
#include <span>

constexpr uint16_t PESectionSize = 40;

// The section table's place and byte size, from copies of the PE file header
// (with its signature) and the offset of that header.
int32_t PeSectionTableOffset(std::span<const uint8_t> fileHeader, int32_t headerOffset);
uint16_t PeSectionTableSize(std::span<const uint8_t> fileHeader);
// The entry point's RVA from a copy of the optional header.
int32_t PeEntryRVA(std::span<const uint8_t> optionalHeader);

class PeSectionTable {
 public:
  PeSectionTable() = default;
  explicit PeSectionTable(std::span<const uint8_t> table) : table_(table) {}

  uint8_t count() const { return static_cast<uint8_t>(table_.size() / PESectionSize); }
  std::span<const uint8_t> getObject(uint8_t n) const;  // 1-based, not checked
  // The number of the last section that starts at or below the RVA; 0 for none.
  uint8_t findByRVA(int32_t rva) const;
  // The file position of the RVA; an RVA below every section is its own position.
  int32_t rvaToOffset(int32_t rva) const;

 private:
  std::span<const uint8_t> table_;
};
