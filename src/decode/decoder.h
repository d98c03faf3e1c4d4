// x86 instructions decoded from bytes: one instruction at a time, in the mode
// of the file's code, with what it does to the flow of control and which of its
// bytes are operands. The listing's instruction column (ASM), the operand-aware
// comparison (OPER), the end of the code (FUNC) and the macro search are built
// on it. Pure: bytes in, facts out; no files, no messages.
//
// Builds with the disassembler (Capstone) decode; a build without it answers
// every decode with an invalid instruction and DecodingAvailable() false, so
// callers can say so in the report.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "support/text.h"

namespace decode {

enum class Mode : uint8_t { Bits16, Bits32, Bits64 };

// What control does after the instruction.
enum class Flow : uint8_t {
  Next,       // goes on with the next instruction
  Branch,     // conditional jump, loop, jcxz: may go on
  Call,       // near or far call: comes back after it
  Interrupt,  // int n, into: comes back after it
  Jump,       // unconditional jump: direct, indirect or far
  Return,     // ret, retf, iret
  Trap,       // int3, ud2
  Fill,       // the two zero bytes (add [reg], al) that linkers pad with
  Invalid,    // no instruction of the mode begins here (length 1)
};

enum class OperandKind : uint8_t {
  Relative,      // a branch's or call's distance from the end of the instruction
  Displacement,  // a memory operand's displacement or direct address (moffs)
  RipRelative,   // a 64-bit memory operand's distance from the end of the instruction
  Immediate,     // an immediate value (both of ENTER)
  FarPointer,    // offset and segment of a direct far jump or call
};

// Operand bytes of one instruction: `size` bytes from `offset` (counted from
// its first byte). Prefix, opcode, ModRM and SIB bytes are never operands.
struct OperandBytes {
  OperandKind kind = OperandKind::Immediate;
  uint8_t offset = 0;
  uint8_t size = 0;
};

struct Instruction {
  uint8_t length = 1;
  Flow flow = Flow::Invalid;
  // Relative branches and calls: where they lead, in the numbering of the
  // address given to Decode (its address + length + the signed distance; no
  // 16-bit wrap).
  bool hasTarget = false;
  int64_t target = 0;
  uint8_t operandCount = 0;
  std::array<OperandBytes, 2> operands{};  // at most a displacement and an immediate
  // The same as bits: bit j set where byte j is an operand byte (see operandBitsOf).
  uint16_t operandBits = 0;
  Text text;  // mnemonic and operands ("call 0x2237"), when asked for; "(bad)" when invalid

  // The operand bytes as bits, from `operands`.
  uint16_t operandBitsOf() const {
    uint32_t bits = 0;
    for (uint8_t i = 0; i < operandCount; ++i) {
      bits |= ((uint32_t{1} << (operands[i].size & 15u)) - 1) << (operands[i].offset & 15u);
    }
    return static_cast<uint16_t>(bits);
  }

  bool isOperandByte(uint8_t offset) const {
    for (uint8_t i = 0; i < operandCount; ++i) {
      if (offset >= operands[i].offset && offset - operands[i].offset < operands[i].size) return true;
    }
    return false;
  }
};

// The longest x86 instruction: at most this many bytes are read from a position.
constexpr size_t MaxInstructionLength = 15;

// True when this build holds the disassembler.
bool DecodingAvailable();

// The disassembler and its version as the linked library tells it ("Capstone
// 4.0.2"); empty in a build without one.
Text DecoderName();

// Decodes in one mode. Keeps the disassembler open between calls: make one per
// mode and reuse it. Not thread-safe.
class Decoder {
 public:
  explicit Decoder(Mode mode);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The instruction whose first byte is bytes[0]; bytes past the end of the
  // span read as 0 (as the program reads instruction bytes past the end of a
  // file). `address` numbers that first byte for targets and text.
  Instruction decode(std::span<const uint8_t> bytes, int64_t address, bool withText = false);
  // The same into an instruction the caller keeps from one call to the next.
  void decode(std::span<const uint8_t> bytes, int64_t address, Instruction& instruction, bool withText = false);
  Mode mode() const { return mode_; }

 private:
  Mode mode_;
  size_t handle_ = 0;
  void* scratch_ = nullptr;  // the disassembler's instruction record, reused
};

}  // namespace decode
