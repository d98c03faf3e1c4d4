// The DOS MZ header: each function reads a 32-byte header copy, never the file.
#pragma once

#include <array>
#include <cstdint>

using MzHeader = std::array<uint8_t, 32>;

bool ExeIsMZ(const MzHeader& header);
int32_t ExeHeaderSize(const MzHeader& header);
int32_t ExeCSBase(const MzHeader& header);
uint16_t ExeIP(const MzHeader& header);
uint16_t ExeCS(const MzHeader& header);
int32_t ExeImageSize(const MzHeader& header);
// The entry position for the header's CS and the given IP (the header's own by default).
int32_t ExeEntryWithIP(const MzHeader& header, uint16_t ip);
int32_t ExeEntry(const MzHeader& header);
