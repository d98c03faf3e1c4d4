/*
 * Formats a byte's opcode name as a listing column, with the first @ replaced by two dots.
 */
#include "output/VNXDis.h"

#include "output/XWrite.h"

// TODO(options issue): the opcode table.
const std::array<Text, 256> OpcodeNames{};

Text OpcodeColumn(uint8_t value) { return cat("   \xB3 ", ReplaceFirst(OpcodeNames[value], "@", " ..")); }

void ShowOpcode(uint8_t value) { OutWrite(OpcodeColumn(value)); }
