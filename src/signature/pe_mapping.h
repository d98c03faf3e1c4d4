// Whether YARA's pe module and ClamAV map an RVA of a PE file to the same file
// offset as the program does. The program takes the last section in table
// order whose VirtualAddress is at or below the RVA, with no size checks; the
// others look for the section that holds the RVA and align PointerToRawData.
// They agree on files laid out the ordinary way, which this test recognises.
#pragma once

#include <cstdint>
#include <span>

#include "signature/signature_run.h"

namespace signature {

// `sections`: the section table as the program read it (40 bytes a section,
// as many as the low byte of the count says); `declaredCount`: the full
// 16-bit section count of the header; `fileSize`: the file's size.
// True when the sections stand in increasing VirtualAddress order without
// overlapping (VirtualSize), are fewer than 96, every PointerToRawData is a
// multiple of 200h, and the RVA lies inside its section's SizeOfRawData at an
// offset inside the file.
bool MapsPlainly(std::span<const uint8_t> sections, uint16_t declaredCount, int32_t rva, int64_t fileSize);

// The form of a "j" step the program followed: opcode, the position of the
// instruction and its target.
JumpForm JumpFormOf(uint8_t opcode, int32_t position, int32_t target);

}  // namespace signature
