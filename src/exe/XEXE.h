// The DOS MZ header: each function reads a 32-byte header copy, never the file.
#pragma once

#include <array>
#include <cstdint>

using TMZHeader = std::array<uint8_t, 32>;

bool ExeIsMZ(const TMZHeader& header);
int32_t ExeHeaderSize(const TMZHeader& header);
int32_t ExeCSBase(const TMZHeader& header);
uint16_t ExeIP(const TMZHeader& header);
uint16_t ExeCS(const TMZHeader& header);
int32_t ExeImageSize(const TMZHeader& header);
// The entry position for the header's CS and the given IP (the header's own by default).
int32_t ExeEntryWithIP(const TMZHeader& header, uint16_t ip);
int32_t ExeEntry(const TMZHeader& header);
