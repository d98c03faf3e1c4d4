#include "decode/common_layout.h"

namespace decode {
namespace {

// How an opcode goes on after its opcode byte: a ModRM byte or not, and the
// size of its immediate.
enum class Form : uint8_t {
  Uncommon,  // left to the disassembler
  Bare,      // nothing follows the opcode
  ModRM,
  ModRMByte,  // ModRM and an 8-bit immediate
  ModRMFull,  // ModRM and a 16- or 32-bit immediate by the operand size
  Byte,       // an 8-bit immediate
  Full,       // a 16- or 32-bit immediate by the operand size
  Wide,       // mov to a register: 16 or 32 bits by the operand size, 64 with REX.W
};

// The groups whose ModRM reg field picks the instruction; only the forms
// named here are common.
Form GroupForm(uint8_t opcode, uint8_t reg) {
  switch (opcode) {
    case 0xC6:
      return reg == 0 ? Form::ModRMByte : Form::Uncommon;
    case 0xC7:
      return reg == 0 ? Form::ModRMFull : Form::Uncommon;
    case 0xF6:
      return reg == 0 ? Form::ModRMByte : reg >= 2 ? Form::ModRM : Form::Uncommon;
    case 0xF7:
      return reg == 0 ? Form::ModRMFull : reg >= 2 ? Form::ModRM : Form::Uncommon;
    case 0xFE:
      return reg <= 1 ? Form::ModRM : Form::Uncommon;
    case 0xFF:
      return reg <= 1 || reg == 6 ? Form::ModRM : Form::Uncommon;
    default:
      return Form::Uncommon;
  }
}

bool IsGroup(uint8_t opcode) {
  return opcode == 0xC6 || opcode == 0xC7 || opcode == 0xF6 || opcode == 0xF7 || opcode == 0xFE || opcode == 0xFF;
}

Form OneByteForm(uint8_t opcode, Mode mode) {
  if (opcode < 0x40 && (opcode & 7) < 6) {
    // add, or, adc, sbb, and, sub, xor, cmp
    if ((opcode & 7) < 4) return Form::ModRM;
    return (opcode & 7) == 4 ? Form::Byte : Form::Full;
  }
  if (opcode >= 0x40 && opcode <= 0x4F) return mode == Mode::Bits64 ? Form::Uncommon : Form::Bare;  // inc, dec
  if (opcode >= 0x50 && opcode <= 0x5F) return Form::Bare;  // push, pop
  if (opcode >= 0x84 && opcode <= 0x8B) return Form::ModRM;  // test, xchg, mov
  if (opcode >= 0x90 && opcode <= 0x99) return Form::Bare;  // xchg, nop, cbw, cwd
  if (opcode >= 0xB0 && opcode <= 0xB7) return Form::Byte;
  if (opcode >= 0xB8 && opcode <= 0xBF) return Form::Wide;
  switch (opcode) {
    case 0x63:
      return mode == Mode::Bits64 ? Form::ModRM : Form::Uncommon;  // movsxd
    case 0x68:
      return Form::Full;
    case 0x69:
      return Form::ModRMFull;
    case 0x6A:
      return Form::Byte;
    case 0x6B:
    case 0x80:
    case 0x83:
    case 0xC0:
    case 0xC1:
      return Form::ModRMByte;
    case 0x81:
      return Form::ModRMFull;
    case 0x8D:  // lea (its register form is checked by the caller)
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
      return Form::ModRM;
    case 0x9C:
    case 0x9D:
    case 0xC9:
    case 0xF5:
    case 0xF8:
    case 0xF9:
    case 0xFC:
    case 0xFD:
      return Form::Bare;
    case 0xA8:
      return Form::Byte;
    case 0xA9:
      return Form::Full;
    default:
      return Form::Uncommon;
  }
}

Form TwoByteForm(uint8_t opcode) {
  if (opcode >= 0x40 && opcode <= 0x4F) return Form::ModRM;  // cmovcc
  if (opcode == 0x10 || opcode == 0x11 || opcode == 0x14 || opcode == 0x15) return Form::ModRM;  // SSE moves
  if (opcode >= 0x54 && opcode <= 0x5F) return Form::ModRM;  // SSE logic and arithmetic
  if (opcode >= 0x60 && opcode <= 0x6B) return Form::ModRM;  // unpack and pack
  if (opcode >= 0xC8 && opcode <= 0xCF) return Form::Bare;   // bswap
  switch (opcode) {
    case 0x28:
    case 0x29:
    case 0x2E:
    case 0x2F:
    case 0x6E:
    case 0x6F:
    case 0x74:
    case 0x75:
    case 0x76:
    case 0x7E:
    case 0x7F:
    case 0xA3:
    case 0xA5:
    case 0xAB:
    case 0xAD:
    case 0xAF:
    case 0xB0:
    case 0xB1:
    case 0xB3:
    case 0xB6:
    case 0xB7:
    case 0xBB:
    case 0xBE:
    case 0xBF:
    case 0xC0:
    case 0xC1:
    case 0xD4:
    case 0xDB:
    case 0xDF:
    case 0xEB:
    case 0xEF:
    case 0xFA:
    case 0xFB:
    case 0xFE:
      return Form::ModRM;
    case 0xA4:
    case 0xAC:
    case 0xC6:
      return Form::ModRMByte;
    default:
      return Form::Uncommon;
  }
}

struct Prefixes {
  uint8_t count = 0;
  bool operand16 = false;  // 66h
  bool address = false;    // 67h
  bool rexW = false;
};

// The legacy prefixes other than LOCK, REP and REPNE, then in 64-bit code a
// REX prefix right before the opcode; false for any other arrangement.
bool ReadPrefixes(const uint8_t* window, Mode mode, Prefixes& prefixes) {
  for (;; ++prefixes.count) {
    if (prefixes.count >= 4) return false;
    uint8_t byte = window[prefixes.count];
    if (byte == 0x66) {
      prefixes.operand16 = true;
    } else if (byte == 0x67) {
      prefixes.address = true;
    } else if (byte != 0x26 && byte != 0x2E && byte != 0x36 && byte != 0x3E && byte != 0x64 && byte != 0x65) {
      break;
    }
  }
  if (mode == Mode::Bits64 && (window[prefixes.count] & 0xF0) == 0x40) {
    prefixes.rexW = (window[prefixes.count] & 0x08) != 0;
    ++prefixes.count;
  }
  return true;
}

// Operand size of a Full immediate: 2 or 4 bytes.
uint8_t FullSize(const Prefixes& prefixes, Mode mode) {
  bool wide = mode == Mode::Bits16 ? prefixes.operand16 : !prefixes.operand16 || prefixes.rexW;
  return wide ? 4 : 2;
}

bool SixteenBitAddresses(const Prefixes& prefixes, Mode mode) {
  if (mode == Mode::Bits64) return false;  // 67h makes them 32-bit there
  return (mode == Mode::Bits16) != prefixes.address;
}

// The bytes of ModRM, SIB and displacement from `at`; the displacement's
// offset and size, and whether it is RIP-relative.
struct Addressing {
  uint8_t length = 1;
  uint8_t displacement = 0;  // its size; 0: none
  bool ripRelative = false;
};

Addressing ReadAddressing(const uint8_t* modrm, const Prefixes& prefixes, Mode mode) {
  Addressing addressing;
  uint8_t mod = modrm[0] >> 6;
  uint8_t rm = modrm[0] & 7;
  if (mod == 3) return addressing;
  if (SixteenBitAddresses(prefixes, mode)) {
    addressing.displacement = mod == 1 ? 1 : (mod == 2 || rm == 6) ? 2 : 0;
    if (mod == 0 && rm != 6) addressing.displacement = 0;
  } else {
    bool sib = rm == 4;
    if (sib) addressing.length = 2;
    if (mod == 1) {
      addressing.displacement = 1;
    } else if (mod == 2) {
      addressing.displacement = 4;
    } else if (sib ? (modrm[1] & 7) == 5 : rm == 5) {
      addressing.displacement = 4;
      addressing.ripRelative = !sib && mode == Mode::Bits64 && !prefixes.address;
    }
  }
  addressing.length = static_cast<uint8_t>(addressing.length + addressing.displacement);
  return addressing;
}

uint8_t ImmediateSize(Form form, const Prefixes& prefixes, Mode mode) {
  switch (form) {
    case Form::ModRMByte:
    case Form::Byte:
      return 1;
    case Form::ModRMFull:
    case Form::Full:
      return FullSize(prefixes, mode);
    case Form::Wide:
      return prefixes.rexW ? 8 : FullSize(prefixes, mode);
    default:
      return 0;
  }
}

bool HasModRM(Form form) { return form == Form::ModRM || form == Form::ModRMByte || form == Form::ModRMFull; }

// Relative calls, jumps and branches, returns and int3, when no prefix comes
// before them: their flow, and the size of their distance (the other
// immediate of ret n); none for any other opcode.
struct Transfer {
  Flow flow = Flow::Next;
  uint8_t opcodeLength = 1;
  uint8_t distance = 0;  // bytes of the relative distance
  uint8_t immediate = 0;  // bytes of a plain immediate
};

std::optional<Transfer> TransferAt(const uint8_t* window, Mode mode) {
  uint8_t full = mode == Mode::Bits16 ? 2 : 4;
  uint8_t opcode = window[0];
  if (opcode >= 0x70 && opcode <= 0x7F) return Transfer{Flow::Branch, 1, 1, 0};
  if (opcode == 0x0F && window[1] >= 0x80 && window[1] <= 0x8F) return Transfer{Flow::Branch, 2, full, 0};
  switch (opcode) {
    case 0xE8:
      return Transfer{Flow::Call, 1, full, 0};
    case 0xE9:
      return Transfer{Flow::Jump, 1, full, 0};
    case 0xEB:
      return Transfer{Flow::Jump, 1, 1, 0};
    case 0xC2:
      return Transfer{Flow::Return, 1, 0, 2};
    case 0xC3:
      return Transfer{Flow::Return, 1, 0, 0};
    case 0xCC:
      return Transfer{Flow::Trap, 1, 0, 0};
    default:
      return std::nullopt;
  }
}

int64_t SignedDistance(const uint8_t* bytes, uint8_t size) {
  if (size == 1) return static_cast<int8_t>(bytes[0]);
  if (size == 2) return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
  uint32_t value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return static_cast<int32_t>(value);
}

Instruction TransferInstruction(const Transfer& transfer, const uint8_t* window, int64_t address) {
  Instruction instruction;
  instruction.flow = transfer.flow;
  uint8_t at = transfer.opcodeLength;
  if (transfer.distance != 0) {
    instruction.operands[instruction.operandCount++] = {OperandKind::Relative, at, transfer.distance};
    instruction.length = static_cast<uint8_t>(at + transfer.distance);
    instruction.hasTarget = true;
    instruction.target = address + instruction.length + SignedDistance(window + at, transfer.distance);
    return instruction;
  }
  if (transfer.immediate != 0) {
    instruction.operands[instruction.operandCount++] = {OperandKind::Immediate, at, transfer.immediate};
  }
  instruction.length = static_cast<uint8_t>(at + transfer.immediate);
  return instruction;
}

}  // namespace

std::optional<Instruction> CommonLayout(const uint8_t* window, Mode mode, int64_t address) {
  if (std::optional<Transfer> transfer = TransferAt(window, mode)) return TransferInstruction(*transfer, window, address);
  Prefixes prefixes;
  if (!ReadPrefixes(window, mode, prefixes)) return std::nullopt;
  uint8_t at = prefixes.count;
  Form form;
  if (window[at] == 0x0F) {
    ++at;
    form = TwoByteForm(window[at]);
  } else {
    uint8_t opcode = window[at];
    form = IsGroup(opcode) ? GroupForm(opcode, static_cast<uint8_t>((window[at + 1] >> 3) & 7)) : OneByteForm(opcode, mode);
    if (opcode == 0x8D && window[at + 1] >= 0xC0) return std::nullopt;  // lea of a register
  }
  if (form == Form::Uncommon) return std::nullopt;
  ++at;
  Instruction instruction;
  instruction.flow = Flow::Next;
  if (HasModRM(form)) {
    Addressing addressing = ReadAddressing(window + at, prefixes, mode);
    if (addressing.displacement != 0) {
      auto from = static_cast<uint8_t>(at + addressing.length - addressing.displacement);
      OperandKind kind = addressing.ripRelative ? OperandKind::RipRelative : OperandKind::Displacement;
      instruction.operands[instruction.operandCount++] = {kind, from, addressing.displacement};
    }
    at = static_cast<uint8_t>(at + addressing.length);
  }
  uint8_t immediate = ImmediateSize(form, prefixes, mode);
  if (immediate != 0) {
    instruction.operands[instruction.operandCount++] = {OperandKind::Immediate, at, immediate};
    at = static_cast<uint8_t>(at + immediate);
  }
  if (at > MaxInstructionLength) return std::nullopt;
  instruction.length = at;
  bool zeros = true;
  for (uint8_t i = 0; i < at && zeros; ++i) zeros = window[i] == 0;
  if (zeros) instruction.flow = Flow::Fill;
  return instruction;
}

}  // namespace decode
