/*
 * Turns the header's CS:IP into a file position through the segment table, returning a negative
 * code when CS names no usable segment.
 */
#include "formats/ne_segments.h"

#include "support/little_endian.h"
#include "support/text.h"

namespace {

struct NeSegments {
  std::span<const uint8_t> table;
  int32_t multiplier = 1;
  uint16_t count = 0;
  bool selfLoading = false;

  int32_t segmentOffset(uint16_t segment) const {
    size_t at = static_cast<size_t>(segment - 1) * NESegmentSize;
    // The test for segment 0 must come first, because the index computed for it has wrapped
    // around.
    if (segment == 0 || at + 2 > table.size()) return 0;
    return wrapMul(le16(table, at), multiplier);
  }
};

}  // namespace

int32_t NeSegmentTableOffset(std::span<const uint8_t> header, int32_t headerOffset) {
  return wrapAdd(headerOffset, le16(header, 0x22));
}

uint16_t NeSegmentTableSize(std::span<const uint8_t> header) {
  return static_cast<uint16_t>(le16(header, 0x1C) * NESegmentSize);
}

int32_t NeEntryOffset(std::span<const uint8_t> header, std::span<const uint8_t> table) {
  NeSegments segments;
  segments.table = table;
  // The remainder keeps the shift below 32, where it is defined: a count of 4 gives 16-byte
  // sectors, so sector 5 lies at byte 80.
  segments.multiplier = static_cast<int32_t>(1u << (le16(header, 0x32) % 32));
  segments.count = le16(header, 0x1C);
  segments.selfLoading = (le8(header, 0x0D) & 0x08) != 0;
  uint16_t cs = le16(header, 0x16);
  uint16_t ip = le16(header, 0x14);
  if (cs == 0) return NeNoEntrySegment;
  if (cs > segments.count) return NeBeyondSegmentCount;
  if (segments.segmentOffset(cs) == 0) return NeEmptySegment;
  if (segments.selfLoading) return segments.segmentOffset(1);
  return wrapAdd(segments.segmentOffset(cs), ip);
}
