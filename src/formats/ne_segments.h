// The NE segment table: where the entry point of a new executable lies, from a
// copy of its header and the bytes of its segment table.
#pragma once

#include <cstdint>
#include <span>

constexpr uint16_t NESegmentSize = 8;

// What NeEntryOffset gives instead of a position.
constexpr int32_t NeNoEntrySegment = -1;      // CS is 0
constexpr int32_t NeBeyondSegmentCount = -2;  // CS is greater than the segment count
constexpr int32_t NeEmptySegment = -3;        // the entry segment has no data

// The segment table's place (from the header's own offset) and byte size. The
// size wraps in 16 bits above 8191 segments: then only the entries it holds exist.
int32_t NeSegmentTableOffset(std::span<const uint8_t> header, int32_t headerOffset);
uint16_t NeSegmentTableSize(std::span<const uint8_t> header);

// The entry's file position from the header's CS:IP; a self-loading file starts
// at segment 1. A segment beyond the table's bytes reads as sector offset 0.
int32_t NeEntryOffset(std::span<const uint8_t> header, std::span<const uint8_t> table);
