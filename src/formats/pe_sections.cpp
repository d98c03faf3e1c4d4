/*
 * Locates the section table behind the optional header and maps an RVA to a file position through
 * the section found for it.
 */
#include "formats/pe_sections.h"

#include "support/little_endian.h"
#include "support/text.h"

int32_t PeSectionTableOffset(std::span<const uint8_t> fileHeader, int32_t headerOffset) {
  return wrapAdd(wrapAdd(headerOffset, 24), le16(fileHeader, 0x14));
}

uint16_t PeSectionTableSize(std::span<const uint8_t> fileHeader) {
  return static_cast<uint16_t>(le8(fileHeader, 6) * PESectionSize);
}

int32_t PeEntryRVA(std::span<const uint8_t> optionalHeader) { return les32(optionalHeader, 0x10); }

std::span<const uint8_t> PeSectionTable::getObject(uint8_t n) const {
  return table_.subspan(static_cast<size_t>(n - 1) * PESectionSize, PESectionSize);
}

uint8_t PeSectionTable::findByRVA(int32_t rva) const {
  // Searches from the last section down; an empty table skips the loop and gives 0.
  for (uint8_t n = count(); n >= 1; --n) {
    if (les32(getObject(n), 0x0C) <= rva) return n;
  }
  return 0;
}

int32_t PeSectionTable::rvaToOffset(int32_t rva) const {
  uint8_t n = findByRVA(rva);
  if (n == 0) return rva;
  std::span<const uint8_t> section = getObject(n);
  // For a section at RVA 0x1000 with data at 0x400, RVA 0x1234 gives 0x634.
  return wrapAdd(wrapSub(rva, les32(section, 0x0C)), les32(section, 0x14));
}
