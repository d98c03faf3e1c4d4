// The LE/LX object table: where the entry point of a linear executable lies,
// from a copy of its header and the bytes of its object table.
#pragma once

#include <cstdint>
#include <span>

constexpr uint16_t LEObjectSize = 24;

// The object table's place (from the header's own offset) and byte size.
int32_t LeObjectTableOffset(std::span<const uint8_t> header, int32_t headerOffset);
uint16_t LeObjectTableSize(std::span<const uint8_t> header);

// The entry's file position: the entry object's first data page plus EIP. An
// entry object number of 0 or less, a low byte of 0 or an empty table give 0;
// a number past the table's count takes the last object.
int32_t LeEntryOffset(std::span<const uint8_t> header, std::span<const uint8_t> table);
