// The layout of x86 instructions read straight from their bytes: length, flow,
// operand bytes and a relative branch's target, for nearly every instruction
// of the one-byte and two-byte opcode maps with any legacy prefixes and REX,
// and the bytes where no instruction of the mode begins. Operand-aware
// comparison decodes every instruction of a file; reading the layout from
// tables is many times faster than the disassembler, which the decoder asks
// only for what is left here (text, VEX and EVEX, the three-byte maps, a few
// irregular groups and prefix orders). Every layout given here is the one the
// disassembler gives, which the tests check over every opcode, prefix set and
// addressing form.
#pragma once

#include <cstdint>

#include "decode/decoder.h"

namespace decode {

// Reads the instruction at the start of `window` (MaxInstructionLength bytes,
// zeros past the end of the code), numbered `address` for a branch's target,
// into `instruction` (left without text); false, with `instruction` untouched,
// for what is left to the disassembler.
bool CommonLayout(const uint8_t* window, Mode mode, int64_t address, Instruction& instruction);

// The instructions a walk over code meets most: no prefix, a plain entry of
// the one-byte map, control going on after them (flow Next or Branch), not
// fill. For one of them at the start of `window` (MaxInstructionLength bytes),
// its length in the low byte and its operand bits (as Instruction::operandBits)
// above; 0 for any other instruction, which CommonLayout reads.
uint32_t PlainStep(const uint8_t* window, Mode mode);

}  // namespace decode
