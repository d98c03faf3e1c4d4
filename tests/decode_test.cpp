// The instruction decoder: which bytes of an instruction are operands (and of
// what kind), its length, where control goes after it, and the code sweep's
// end of the code. Rows are instructions of each mode as compilers and
// assemblers emit them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/code_sweep.h"
#include "decode/decoder.h"
#include "decode/signature_exactness.h"

namespace {

using decode::Flow;
using decode::Mode;
using Kind = decode::OperandKind;

// An operand a row expects. The offset counts from the instruction's first byte with prefixes
// included: in 26 A1 34 12 the es: prefix and the opcode come first, so the displacement is 2+2.
struct Operand {
  Kind kind;
  int offset, size;
};

// What one instruction must decode to. The bytes hold exactly that instruction, so length equals
// their number, and an operand missing from the list is as much a mismatch as a wrong one.
struct Row {
  const char* name;
  Mode mode;
  std::vector<uint8_t> bytes;
  int length;
  Flow flow;
  std::vector<Operand> operands;
  int64_t target = -1;  // -1: no target; the instruction stands at address 0x100
};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Relative: return "relative";
    case Kind::Displacement: return "displacement";
    case Kind::RipRelative: return "rip-relative";
    case Kind::Immediate: return "immediate";
    case Kind::FarPointer: return "far pointer";
  }
  // Reached by a value that is none of the enumerators. It gives a text no named kind has, so such
  // an operand fails the comparison with its row instead of passing unnoticed.
  return "?";
}

// Turns a decoded instruction into the text the other Describe builds from a row. The two must
// keep the same wording and order, because the test compares the strings; in return a mismatch
// prints the whole instruction at once. The flow appears as its enumerator's number.
std::string Describe(const decode::Instruction& in) {
  std::string text = "length " + std::to_string(in.length) + ", flow " + std::to_string(static_cast<int>(in.flow));
  for (uint8_t i = 0; i < in.operandCount; ++i) {
    text += std::string(", ") + KindName(in.operands[i].kind) + " " + std::to_string(in.operands[i].offset) + "+" +
            std::to_string(in.operands[i].size);
  }
  // Written only when the decoder reports a target, so one reported for an indirect or far jump,
  // whose row has none, shows up as a difference.
  if (in.hasTarget) text += ", target " + std::to_string(in.target);
  return text;
}

// The expected half of the comparison. The row "jne rel16" gives "length 4, flow N, relative 2+2,
// target 516", with N the number of Flow::Branch and 204h in decimal.
std::string Describe(const Row& row) {
  std::string text = "length " + std::to_string(row.length) + ", flow " + std::to_string(static_cast<int>(row.flow));
  for (const Operand& op : row.operands) {
    text += std::string(", ") + KindName(op.kind) + " " + std::to_string(op.offset) + "+" + std::to_string(op.size);
  }
  // A negative target stands for none, so a row cannot expect a target below address 0. From 100h
  // the lowest one used is 5: the jmp rel32 ends at 105h and goes back 100h.
  if (row.target >= 0) text += ", target " + std::to_string(row.target);
  return text;
}

// The rows are built on the first call and shared afterwards. A target is 100h plus the length
// plus the signed distance: EB 05 gives 102h + 5 = 107h, and EB FE gives 102h - 2 = 100h, a jump
// to itself. New rows may stand anywhere in the list, since the test picks them by mode.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // 16-bit code: COM, DOS, NE
      {"jmp rel8", Mode::Bits16, {0xEB, 0x05}, 2, Flow::Jump, {{Kind::Relative, 1, 1}}, 0x107},
      {"jmp rel8 back", Mode::Bits16, {0xEB, 0xFE}, 2, Flow::Jump, {{Kind::Relative, 1, 1}}, 0x100},
      {"je rel8", Mode::Bits16, {0x74, 0x10}, 2, Flow::Branch, {{Kind::Relative, 1, 1}}, 0x112},
      {"call rel16", Mode::Bits16, {0xE8, 0x34, 0x12}, 3, Flow::Call, {{Kind::Relative, 1, 2}}, 0x1337},
      {"jne rel16", Mode::Bits16, {0x0F, 0x85, 0x00, 0x01}, 4, Flow::Branch, {{Kind::Relative, 2, 2}}, 0x204},
      {"loop", Mode::Bits16, {0xE2, 0xFC}, 2, Flow::Branch, {{Kind::Relative, 1, 1}}, 0xFE},
      {"jmp far ptr16:16", Mode::Bits16, {0xEA, 0x00, 0x01, 0x00, 0xF0}, 5, Flow::Jump, {{Kind::FarPointer, 1, 4}}},
      {"call far ptr16:16", Mode::Bits16, {0x9A, 0x10, 0x00, 0x34, 0x12}, 5, Flow::Call, {{Kind::FarPointer, 1, 4}}},
      {"mov ah, 9", Mode::Bits16, {0xB4, 0x09}, 2, Flow::Next, {{Kind::Immediate, 1, 1}}},
      {"mov dx, imm16", Mode::Bits16, {0xBA, 0x10, 0x01}, 3, Flow::Next, {{Kind::Immediate, 1, 2}}},
      {"int 21h", Mode::Bits16, {0xCD, 0x21}, 2, Flow::Interrupt, {{Kind::Immediate, 1, 1}}},
      {"mov ax, [bp+4] disp8", Mode::Bits16, {0x8B, 0x46, 0x04}, 3, Flow::Next, {{Kind::Displacement, 2, 1}}},
      {"mov [bp+4], imm16", Mode::Bits16, {0xC7, 0x46, 0x04, 0x34, 0x12}, 5, Flow::Next,
       {{Kind::Displacement, 2, 1}, {Kind::Immediate, 3, 2}}},
      {"mov ax, [moffs16] with es:", Mode::Bits16, {0x26, 0xA1, 0x34, 0x12}, 4, Flow::Next, {{Kind::Displacement, 2, 2}}},
      {"66h prefix: mov eax, imm32", Mode::Bits16, {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12}, 6, Flow::Next,
       {{Kind::Immediate, 2, 4}}},
      {"enter imm16, imm8", Mode::Bits16, {0xC8, 0x10, 0x00, 0x01}, 4, Flow::Next, {{Kind::Immediate, 1, 3}}},
      {"ret imm16", Mode::Bits16, {0xC2, 0x04, 0x00}, 3, Flow::Return, {{Kind::Immediate, 1, 2}}},
      {"retf", Mode::Bits16, {0xCB}, 1, Flow::Return, {}},
      {"iret", Mode::Bits16, {0xCF}, 1, Flow::Return, {}},
      {"rep movsb", Mode::Bits16, {0xF3, 0xA4}, 2, Flow::Next, {}},
      {"shl ax, 1 (implied one)", Mode::Bits16, {0xD1, 0xE0}, 2, Flow::Next, {}},
      {"fill", Mode::Bits16, {0x00, 0x00}, 2, Flow::Fill, {}},
      // 32-bit code: LE/LX, PE32
      {"call rel32", Mode::Bits32, {0xE8, 0x10, 0x00, 0x00, 0x00}, 5, Flow::Call, {{Kind::Relative, 1, 4}}, 0x115},
      {"jmp rel32", Mode::Bits32, {0xE9, 0x00, 0xFF, 0xFF, 0xFF}, 5, Flow::Jump, {{Kind::Relative, 1, 4}}, 0x5},
      {"jne rel32", Mode::Bits32, {0x0F, 0x85, 0x10, 0x00, 0x00, 0x00}, 6, Flow::Branch, {{Kind::Relative, 2, 4}}, 0x116},
      {"jmp far ptr16:32", Mode::Bits32, {0xEA, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00}, 7, Flow::Jump,
       {{Kind::FarPointer, 1, 6}}},
      {"mov eax, [esp+8] disp8 with SIB", Mode::Bits32, {0x8B, 0x44, 0x24, 0x08}, 4, Flow::Next,
       {{Kind::Displacement, 3, 1}}},
      {"mov eax, [esp+100h] disp32 with SIB", Mode::Bits32, {0x8B, 0x84, 0x24, 0x00, 0x01, 0x00, 0x00}, 7, Flow::Next,
       {{Kind::Displacement, 3, 4}}},
      {"call [import] absolute", Mode::Bits32, {0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}, 6, Flow::Call,
       {{Kind::Displacement, 2, 4}}},
      {"jmp [import] absolute", Mode::Bits32, {0xFF, 0x25, 0x00, 0x20, 0x40, 0x00}, 6, Flow::Jump,
       {{Kind::Displacement, 2, 4}}},
      {"push imm32 in the image", Mode::Bits32, {0x68, 0x00, 0x10, 0x40, 0x00}, 5, Flow::Next, {{Kind::Immediate, 1, 4}}},
      {"push imm8 out of the image", Mode::Bits32, {0x6A, 0x10}, 2, Flow::Next, {{Kind::Immediate, 1, 1}}},
      {"sub esp, imm8 (stack frame)", Mode::Bits32, {0x83, 0xEC, 0x10}, 3, Flow::Next, {{Kind::Immediate, 2, 1}}},
      {"cmp [ebp-8], imm32", Mode::Bits32, {0x81, 0x7D, 0xF8, 0x78, 0x56, 0x34, 0x12}, 7, Flow::Next,
       {{Kind::Displacement, 2, 1}, {Kind::Immediate, 3, 4}}},
      {"66h: mov word [abs], imm16", Mode::Bits32, {0x66, 0xC7, 0x05, 0x00, 0x20, 0x40, 0x00, 0x34, 0x12}, 9,
       Flow::Next, {{Kind::Displacement, 3, 4}, {Kind::Immediate, 7, 2}}},
      {"66h: sbb ax, imm16 (Capstone says 4 bytes)", Mode::Bits32, {0x66, 0x1D, 0xC5, 0x4F}, 4, Flow::Next,
       {{Kind::Immediate, 2, 2}}},
      {"mov eax, [moffs32]", Mode::Bits32, {0xA1, 0x00, 0x20, 0x40, 0x00}, 5, Flow::Next, {{Kind::Displacement, 1, 4}}},
      {"3DNow! pfmul with disp8: the last byte is the opcode", Mode::Bits32, {0x0F, 0x0F, 0x44, 0x24, 0x08, 0xB4}, 6,
       Flow::Next, {{Kind::Displacement, 4, 1}}},
      {"int3", Mode::Bits32, {0xCC}, 1, Flow::Trap, {}},
      {"ud2", Mode::Bits32, {0x0F, 0x0B}, 2, Flow::Trap, {}},
      {"push ebp", Mode::Bits32, {0x55}, 1, Flow::Next, {}},
      // 64-bit code: PE32+
      {"lea rax, [rip+disp32]", Mode::Bits64, {0x48, 0x8D, 0x05, 0x10, 0x00, 0x00, 0x00}, 7, Flow::Next,
       {{Kind::RipRelative, 3, 4}}},
      {"jmp [rip+disp32] (import thunk)", Mode::Bits64, {0xFF, 0x25, 0x10, 0x00, 0x00, 0x00}, 6, Flow::Jump,
       {{Kind::RipRelative, 2, 4}}},
      {"sub rsp, 28h", Mode::Bits64, {0x48, 0x83, 0xEC, 0x28}, 4, Flow::Next, {{Kind::Immediate, 3, 1}}},
      {"call rel32", Mode::Bits64, {0xE8, 0x10, 0x00, 0x00, 0x00}, 5, Flow::Call, {{Kind::Relative, 1, 4}}, 0x115},
      {"movabs rax, imm64", Mode::Bits64, {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, 10, Flow::Next,
       {{Kind::Immediate, 2, 8}}},
      {"mov dword [rsp+20h], 1", Mode::Bits64, {0xC7, 0x44, 0x24, 0x20, 0x01, 0, 0, 0}, 8, Flow::Next,
       {{Kind::Displacement, 3, 1}, {Kind::Immediate, 4, 4}}},
      {"66h: sub word [rbp+disp32], imm8 (Capstone says a 2-byte disp)", Mode::Bits64,
       {0x66, 0x83, 0xAD, 0x6B, 0xBE, 0x43, 0x72, 0x7B}, 8, Flow::Next,
       {{Kind::Displacement, 3, 4}, {Kind::Immediate, 7, 1}}},
      {"push rdi (not push di)", Mode::Bits64, {0x57}, 1, Flow::Next, {}},
      {"rep ret", Mode::Bits64, {0xF3, 0xC3}, 2, Flow::Return, {}},
      {"no instruction in 64-bit code", Mode::Bits64, {0x06}, 1, Flow::Invalid, {}},
  };
  return rows;
}

TEST(Decoder, OperandBytesLengthAndFlowOfEachMode) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  for (Mode mode : {Mode::Bits16, Mode::Bits32, Mode::Bits64}) {
    // One decoder serves the rows of its mode one after another, so anything it carried over from
    // one instruction to the next would show in a later row.
    decode::Decoder decoder(mode);
    for (const Row& row : Rows()) {
      if (row.mode != mode) continue;
      SCOPED_TRACE(row.name);
      // The span ends with the instruction, and the address is the 100h from which the rows'
      // targets are reckoned.
      decode::Instruction in = decoder.decode(row.bytes, 0x100);
      EXPECT_EQ(Describe(in), Describe(row));
      // Checks the byte by byte answer against the ranges of the row. For C7 46 04 34 12, bytes 0
      // and 1 must be no operand, 2 is the displacement, 3 and 4 the immediate. The loop runs over
      // the decoder's own length; a wrong length has already failed in the comparison above.
      for (uint8_t j = 0; j < in.length; ++j) {
        bool inRow = false;
        for (const Operand& op : row.operands) inRow = inRow || (j >= op.offset && j < op.offset + op.size);
        EXPECT_EQ(in.isOperandByte(j), inRow) << "byte " << int(j);
      }
    }
  }
}

TEST(Decoder, BytesPastTheSpanReadAsZeroAndTheTextNamesTheInstruction) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  decode::Decoder decoder(Mode::Bits16);
  const uint8_t cut[] = {0xE8, 0x34};  // call rel16 whose high byte lies past the end
  // The missing high byte counts as 00h, so the distance is 0034h and the target 0 + 3 + 34h =
  // 37h. The length stays 3, one more than the span holds, so a caller must not take it as a
  // number of bytes present. The last argument asks for the text.
  decode::Instruction call = decoder.decode(cut, 0, true);
  EXPECT_EQ(call.length, 3);
  EXPECT_EQ(call.target, 0x37);
  EXPECT_EQ(call.text, "call 0x37");
  decode::Decoder wide(Mode::Bits64);
  const uint8_t sub[] = {0x48, 0x83, 0xEC, 0x28};
  EXPECT_EQ(wide.decode(sub, 0, true).text, "sub rsp, 0x28");
}

// The sweep fed in blocks as the comparison reads them: an instruction that
// runs over a block's end marks its operand bytes in the next block.
TEST(CodeSweep, WalksAcrossBlocksAndEndsTheCodeAtTheFirstInstructionThatCannotGoOn) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  // mov eax, imm32 at offset 2 runs over the first block of 4 bytes; then
  // jmp +0 (stays in the span), call, ret, and code the sweep must not end at.
  const std::vector<uint8_t> code = {0x90, 0x90, 0xB8, 0x01, 0x02, 0x03, 0x04, 0xEB, 0x00,
                                     0xE8, 0x00, 0x00, 0x00, 0x00, 0xC3, 0x90, 0xCC};
  // The span of 80 is longer than the code, so the jump and the call lead inside it. The last
  // argument is true here because text() is asked for below; the sweeps that only need ends, steps
  // or operand bytes pass false.
  decode::CodeSweep sweep(Mode::Bits32, 80, true);
  std::vector<bool> operand(code.size());
  for (int32_t base = 0; base < static_cast<int32_t>(code.size()); base += 4) {
    // The 17 bytes make four blocks of 4 and a last one of 1.
    int32_t count = std::min<int32_t>(4, static_cast<int32_t>(code.size()) - base);
    // The sweep gets the bytes from the block's start to the end of the code, not just the block.
    // The mov at 2 needs this: its last three bytes, 4 to 6, lie in the next block and must be
    // readable while the first is walked. The count says how far this walk goes.
    sweep.walk(std::span<const uint8_t>(code).subspan(static_cast<size_t>(base)), base, count);
    // Asked right after the walk of the block, as a caller going block by block would. Bytes 4 to
    // 6 test the carrying over: they belong to an instruction begun in the block before.
    for (int32_t k = base; k < base + count; ++k) operand[static_cast<size_t>(k)] = sweep.isOperand(k);
    if (base == 0) {
      EXPECT_TRUE(sweep.begins(2));
      EXPECT_EQ(sweep.text(2), "mov eax, 0x4030201");
    }
  }
  // By instruction: two nops, B8 with four operand bytes, EB with one, E8 with four, then ret, nop
  // and int3 without operands.
  EXPECT_EQ(operand, std::vector<bool>({0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0}));
  // The offset just past the ret at 14. The jmp at 7 leads to 9 and the call at 9 comes back, so
  // neither ends the code, and the int3 at 16 no longer moves an end already found.
  EXPECT_EQ(sweep.codeEnd(), 15);
  EXPECT_EQ(sweep.ending().flow, Flow::Return);
}

TEST(CodeSweep, AJumpEndsTheCodeUnlessItLeadsIntoTheSpan) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  // The end is the offset just past the instruction that stops the code, so it includes that
  // instruction.
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    int64_t end;
  };
  // A target is the offset after the jump plus its distance. In the first case 3 - 3 = 0 lies in
  // the span, so the sweep goes on to the ret and ends at 4; in the second 3 - 16 = -13 lies
  // before it, so the code ends at 3 with the jump. The third leads to 5 + 256 = 261, and the
  // indirect jump has no known target. Each code has a ret after the stopping point, which would
  // give a larger end if the sweep ran on.
  const Case cases[] = {
      {"back into the code", {0x90, 0xEB, 0xFD, 0xC3}, 4},
      {"before the start", {0x90, 0xEB, 0xF0, 0xC3}, 3},
      {"past the span", {0xE9, 0x00, 0x01, 0x00, 0x00, 0xC3}, 5},
      {"indirect", {0xFF, 0xE0, 0xC3}, 2},
      {"int3", {0x90, 0xCC, 0xC3}, 2},
      {"fill", {0x90, 0x00, 0x00, 0xC3}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The span of 16 is longer than any of the codes; jump targets are held against it.
    decode::CodeSweep sweep(Mode::Bits32, 16, false);
    sweep.walk(c.code, 0, static_cast<int32_t>(c.code.size()));
    EXPECT_EQ(sweep.codeEnd(), c.end);
  }
}

}  // namespace

namespace {

// Steps of code as a sweep gives them.
std::vector<decode::CodeSweep::Step> StepsOf(const std::vector<uint8_t>& code) {
  // The steps are returned by value, so the vector outlives the local sweep it comes from.
  decode::CodeSweep sweep(Mode::Bits32, 80, false);
  sweep.walk(code, 0, static_cast<int32_t>(code.size()));
  return sweep.steps();
}

// Kept positions: where both files agree and neither has an operand byte.
std::vector<bool> Kept(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Each file gets its own sweep, because the same offset may be an opcode in one and an operand
  // in the other. The loop runs over the length of a and indexes b with it, so b must be at least
  // as long.
  decode::CodeSweep sa(Mode::Bits32, 80, false), sb(Mode::Bits32, 80, false);
  sa.walk(a, 0, static_cast<int32_t>(a.size()));
  sb.walk(b, 0, static_cast<int32_t>(b.size()));
  std::vector<bool> kept;
  for (int32_t p = 0; p < static_cast<int32_t>(a.size()); ++p) {
    // Equal bytes alone are not enough. In the first case below, offsets 5 and 6 are zero in both
    // files but belong to the call's distance, so only 0, 2 and 7 are kept.
    kept.push_back(a[static_cast<size_t>(p)] == b[static_cast<size_t>(p)] && !sa.isOperand(p) && !sb.isOperand(p));
  }
  return kept;
}

TEST(SignatureExactness, HoldsWhereTheFilesShareEveryOpcodeByteUpToTheLastKeptPosition) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  struct Case {
    const char* name;
    std::vector<uint8_t> a, b;
    bool exact;
    size_t ranges;
  };
  // What counts is the last kept position. With B8 against B9 the common ret at 5 is kept, so the
  // differing opcode before it spoils exactness; with the ret in front, position 0 is the last one
  // kept and the difference behind it does not matter. In the fourth case C3 at 3 is kept, but one
  // file reads it as ret and the other as the second byte of an add, after their instructions have
  // parted.
  const Case cases[] = {
      {"other displacements only", {0x6A, 0x01, 0xE8, 1, 0, 0, 0, 0xC3}, {0x6A, 0x02, 0xE8, 9, 9, 0, 0, 0xC3}, true, 0},
      {"an opcode differs (mov eax / mov ecx)", {0xB8, 1, 0, 0, 0, 0xC3}, {0xB9, 1, 0, 0, 0, 0xC3}, false, 0},
      {"an opcode differs after the last kept byte", {0xC3, 0xB8, 1, 0, 0, 0}, {0xC3, 0xB9, 1, 0, 0, 0}, true, 0},
      {"the files part (nop / push imm8)", {0x90, 0x6A, 0x01, 0xC3}, {0x6A, 0x90, 0x01, 0xC3}, false, 0},
      {"a jump inside the span, its distance released", {0xEB, 0x01, 0x90, 0xC3}, {0xEB, 0x00, 0x90, 0xC3}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<decode::CodeSweep::Step> a = StepsOf(c.a), b = StepsOf(c.b);
    // Only pointers are handed over, so a and b must live until the check has returned.
    const std::vector<decode::CodeSweep::Step>* files[] = {&a, &b};
    decode::Exactness found = decode::CheckExactness(files, Kept(c.a, c.b), 80, true);
    EXPECT_EQ(found.exact, c.exact);
    // Notes go with inexactness: an inexact result must give at least one, an exact result none.
    EXPECT_EQ(found.notes.empty(), c.exact);
    // An ASSERT, because the lines below read ranges[0] and must not run when the count is wrong.
    ASSERT_EQ(found.ranges.size(), c.ranges);
    if (c.ranges > 0) {
      // jmp rel8 at 0: its distance byte at 1 must keep the target in [0, 80).
      EXPECT_EQ(found.ranges[0].offset, 1);
      EXPECT_EQ(found.ranges[0].size, 1);
      // The jump is 2 bytes long, so its target is 2 + distance: -2 reaches offset 0 and 77
      // reaches 79, the last offset of the span.
      EXPECT_EQ(found.ranges[0].min, -2);
      EXPECT_EQ(found.ranges[0].max, 77);
    }
  }
}

}  // namespace
