// The disassembly column of the listing: the opcode name of each byte value.
#pragma once

#include <array>
#include <cstdint>

#include "support/text.h"

extern const std::array<Text, 256> OpcodeNames;

// Three spaces, B3h, a space and the name with its first "@" shown as " ..".
Text OpcodeColumn(uint8_t value);
void ShowOpcode(uint8_t value);
