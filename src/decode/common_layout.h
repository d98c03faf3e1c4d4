// The layout of the most common x86 instructions read straight from their
// bytes: length and operand bytes of instructions that go on with the next
// one (moves, arithmetic, tests, pushes, the usual SSE moves), and of the
// relative calls, jumps and branches, returns and int3 without a prefix. Operand-aware
// comparison decodes every instruction of a file, and most of them are of
// these few forms; the decoder asks here first and takes whatever this leaves
// (branches, calls, returns, rare prefixes and opcodes) to the disassembler.
// Every layout given here is the one the disassembler gives, which the tests
// check over every opcode and addressing form.
#pragma once

#include <cstdint>
#include <optional>

#include "decode/decoder.h"

namespace decode {

// The instruction at the start of `window` (MaxInstructionLength bytes, zeros
// past the end of the code), numbered `address` for a branch's target, without
// text; none when it is not one of the common forms.
std::optional<Instruction> CommonLayout(const uint8_t* window, Mode mode, int64_t address);

}  // namespace decode
