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

#include <array>
#include <cstdint>

#include "decode/decoder.h"

namespace decode {

// Reads the instruction at the start of `window` (MaxInstructionLength bytes,
// zeros past the end of the code), numbered `address` for a branch's target,
// into `instruction` (left without text); false, with `instruction` untouched,
// for what is left to the disassembler.
bool CommonLayout(const uint8_t* window, Mode mode, int64_t address, Instruction& instruction);

// What follows is read for nearly every instruction of a walk over code, and
// is inline for that reason.

// What a ModRM byte brings: its own length with SIB and displacement, the
// displacement's size; for a SIB without a displacement of its own, whether a
// base of 5 adds one of 4 bytes; whether it is the 64-bit RIP-relative form.
struct ModRMForm {
  uint8_t length = 1;
  uint8_t displacement = 0;
  bool sibBase = false;
  bool ripForm = false;
};

constexpr std::array<ModRMForm, 256> ModRMForms(bool sixteenBit) {
  std::array<ModRMForm, 256> forms{};
  for (int modrm = 0; modrm < 256; ++modrm) {
    int mod = modrm >> 6;
    int rm = modrm & 7;
    ModRMForm& form = forms[modrm];
    if (mod == 3) continue;
    if (sixteenBit) {
      form.displacement = mod == 1 ? 1 : (mod == 2 || (mod == 0 && rm == 6)) ? 2 : 0;
    } else {
      bool sib = rm == 4;
      form.displacement = mod == 1 ? 1 : mod == 2 ? 4 : (!sib && rm == 5) ? 4 : 0;
      form.sibBase = sib && mod == 0;
      form.ripForm = mod == 0 && rm == 5;
      form.length = sib ? 2 : 1;
    }
    form.length = static_cast<uint8_t>(form.length + form.displacement);
  }
  return forms;
}

// By addressing: 32- or 64-bit (0), 16-bit (1).
inline constexpr std::array<std::array<ModRMForm, 256>, 2> ModRMTable = {ModRMForms(false), ModRMForms(true)};

// The bytes a ModRM byte at `at` brings (with SIB and displacement), and its
// displacement's size; none where `present` is false. The window must hold
// the byte after it.
struct ModRMSpan {
  uint8_t length = 0;
  uint8_t displacement = 0;
  bool ripForm = false;
};

inline ModRMSpan ReadModRM(const uint8_t* window, unsigned at, bool sixteenBit, bool present) {
  ModRMForm form = ModRMTable[sixteenBit][window[at]];
  auto sibDisplacement = static_cast<uint8_t>((form.sibBase & ((window[at + 1] & 7) == 5)) << 2);
  // A mask rather than a product: the walk waits for the length.
  auto kept = static_cast<uint8_t>(0u - present);
  return {static_cast<uint8_t>((form.length + sibDisplacement) & kept),
          static_cast<uint8_t>((form.displacement | sibDisplacement) & kept), form.ripForm};
}

// The operand bits of an instruction whose ModRM byte (or immediate) is at
// `at`: the displacement at the end of the ModRM span, the immediate after it.
inline uint32_t OperandBitsAt(unsigned at, const ModRMSpan& span, unsigned immediate) {
  unsigned end = at + span.length;
  uint32_t displacement = ((uint32_t{1} << span.displacement) - 1) << (end - span.displacement);
  return displacement | ((uint32_t{1} << immediate) - 1) << end;
}

// The row of a ModRM byte in the quick tables by opcode: 8 for the register
// forms, plus its reg field.
inline unsigned ModRMRow(uint8_t modrm) { return (modrm >= 0xC0 ? 8u : 0u) | ((modrm >> 3) & 7u); }

// The instructions PlainStep reads, in one byte per opcode and the ModRM
// byte's mod and reg fields: 0 for any other; else Plain, ModRM where a ModRM
// byte follows the opcode, Ends where control cannot go on after it, and the
// immediate's size.
struct PlainStepTable {
  static constexpr uint8_t Plain = 0x80;
  static constexpr uint8_t ModRM = 0x40;
  static constexpr uint8_t Ends = 0x20;
  static constexpr uint8_t ImmediateSize = 0x0F;
  // By opcode * 32 + (ModRM >> 3): one shift of the byte after the opcode
  // rather than its ModRMRow, which would lengthen every step of the walk.
  std::array<uint8_t, 256 * 32> entries{};
};

// By mode.
extern const std::array<PlainStepTable, 3> PlainStepTables;

// Set in what PlainStep gives for an instruction that ends the code (see EndsCode).
constexpr uint32_t PlainStepEnds = uint32_t{1} << 24;

// The instructions a walk over code meets most, read from their first two
// bytes: no prefix, an entry of the one-byte map whose layout the opcode and
// the ModRM byte's mod and reg decide, or bytes that are no instruction; not a
// relative jump (whether it ends the code depends on its target), not fill.
// For one of them at the start of `window` (MaxInstructionLength bytes), its
// length in the low byte, its operand bits (as Instruction::operandBits) above
// and PlainStepEnds where it ends the code; 0 for any other instruction, which
// CommonLayout reads.
inline uint32_t PlainStep(const uint8_t* window, Mode mode) {
  const PlainStepTable& table = PlainStepTables[static_cast<size_t>(mode)];
  uint8_t entry = table.entries[window[0] * 32u + (window[1] >> 3)];
  // Two zero bytes may begin fill, which ends the code.
  if (entry == 0 || (window[0] | window[1]) == 0) return 0;
  ModRMSpan span = ReadModRM(window, 1, mode == Mode::Bits16, (entry & PlainStepTable::ModRM) != 0);
  unsigned immediate = entry & PlainStepTable::ImmediateSize;
  uint32_t ends = (entry & PlainStepTable::Ends) != 0 ? PlainStepEnds : 0;
  return (1u + span.length + immediate) | OperandBitsAt(1, span, immediate) << 8 | ends;
}

}  // namespace decode
