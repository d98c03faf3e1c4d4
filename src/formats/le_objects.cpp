/*
 * Finds a linear executable's entry by turning the entry object's first page number into a file
 * position and adding EIP, with arithmetic that goes through the wrap helpers.
 */
#include "formats/le_objects.h"

#include "support/little_endian.h"
#include "support/text.h"

namespace {

uint8_t ObjectCount(std::span<const uint8_t> header) { return le8(header, 0x44); }

int32_t ObjectOffset(std::span<const uint8_t> header, std::span<const uint8_t> table, uint8_t n) {
  uint8_t count = ObjectCount(header);
  if (n > count) n = count;
  if (n == 0) return 0;
  size_t entry = static_cast<size_t>(n - 1) * LEObjectSize;
  int32_t pageIndex = les32(table, entry + 0x0C);
  int32_t pageSize = les32(header, 0x28);
  int32_t dataPages = les32(header, 0x80);
  // Page numbers count from 1: page 3 with 4096-byte pages and data at 0x1000 gives 0x3000.
  return wrapAdd(wrapMul(wrapSub(pageIndex, 1), pageSize), dataPages);
}

}  // namespace

int32_t LeObjectTableOffset(std::span<const uint8_t> header, int32_t headerOffset) {
  return wrapAdd(headerOffset, les32(header, 0x40));
}

uint16_t LeObjectTableSize(std::span<const uint8_t> header) {
  return static_cast<uint16_t>(ObjectCount(header) * LEObjectSize);
}

int32_t LeEntryOffset(std::span<const uint8_t> header, std::span<const uint8_t> table) {
  int32_t entryObject = les32(header, 0x18);
  if (entryObject <= 0) return 0;
  // Only the low byte selects the object: 257 means object 1, and 256 becomes 0, caught below.
  auto n = static_cast<uint8_t>(entryObject);
  if (n == 0 || ObjectCount(header) == 0) return 0;
  return wrapAdd(ObjectOffset(header, table, n), les32(header, 0x1C));
}
