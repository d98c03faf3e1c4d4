// The common instructions read straight from their bytes give exactly what
// the disassembler gives: length, flow and every operand, for every opcode,
// addressing form and prefix the quick reading takes, in each mode; so does
// the walk's plain step, for the instructions it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decode/code_sweep.h"
#include "decode/common_layout.h"
#include "decode/decoder.h"

namespace {

using decode::Instruction;
using decode::Mode;

using Window = std::array<uint8_t, decode::MaxInstructionLength>;

std::string Hex(const Window& window) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : window) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
    text += ' ';
  }
  return text;
}

std::string Facts(const Instruction& instruction) {
  std::string text = "length " + std::to_string(instruction.length) + " flow " +
                     std::to_string(static_cast<int>(instruction.flow)) + " target " + std::to_string(instruction.target);
  for (uint8_t i = 0; i < instruction.operandCount; ++i) {
    const decode::OperandBytes& operand = instruction.operands[i];
    text += " [" + std::to_string(static_cast<int>(operand.kind)) + " " + std::to_string(operand.offset) + "+" +
            std::to_string(operand.size) + "]";
  }
  return text;
}

// The disassembler's answer: asked with the text, which the quick reading never gives.
bool SameAsDisassembler(decode::Decoder& decoder, const Window& window, Mode mode, std::string& problem) {
  std::optional<Instruction> quick{std::in_place};
  // The walk's shortest reading, where it gives an answer, gives the same.
  uint32_t plain = decode::PlainStep(window.data(), mode);
  if (!decode::CommonLayout(window.data(), mode, 0x100, *quick)) {
    if (plain != 0) problem = Hex(window) + ": a plain step where the quick reading gives none";
    return plain == 0;
  }
  Instruction full = decoder.decode(window, 0x100, true);
  // No relative jump is a plain step: the span decides whether it ends the code.
  uint32_t ends = decode::EndsCode(full, 0) ? decode::PlainStepEnds : 0;
  bool relativeJump = full.hasTarget && full.flow == decode::Flow::Jump;
  if (plain != 0 && (plain != (full.length | uint32_t{full.operandBits} << 8 | ends) || relativeJump)) {
    problem = Hex(window) + "(" + full.text + "): plain step " + std::to_string(plain & 0xFF) +
              " bytes, operand bits " + std::to_string((plain >> 8) & 0xFFFF) +
              ((plain & decode::PlainStepEnds) != 0 ? ", ends" : "") + " instead of " + Facts(full);
    return false;
  }
  bool same = quick->length == full.length && quick->flow == full.flow && quick->hasTarget == full.hasTarget &&
              quick->operandCount == full.operandCount && quick->target == full.target &&
              quick->operandBits == full.operandBits && quick->operandBits == quick->operandBitsOf();
  for (uint8_t i = 0; same && i < full.operandCount; ++i) {
    same = quick->operands[i].kind == full.operands[i].kind && quick->operands[i].offset == full.operands[i].offset &&
           quick->operands[i].size == full.operands[i].size;
  }
  if (!same) problem = Hex(window) + "(" + full.text + "): " + Facts(*quick) + " instead of " + Facts(full);
  return same;
}

// The windows where the two readings disagree, the first few of them.
class Disagreements {
 public:
  void check(decode::Decoder& decoder, const Window& window, Mode mode) {
    std::string problem;
    if (!SameAsDisassembler(decoder, window, mode, problem) && listed_.size() < 20) listed_.push_back(problem);
  }
  void expectNone(Mode mode) const {
    SCOPED_TRACE(static_cast<int>(mode));
    std::string text;
    for (const std::string& problem : listed_) text += problem + "\n";
    EXPECT_TRUE(listed_.empty()) << text;
  }

 private:
  std::vector<std::string> listed_;
};

// Prefix sets whose rules differ: size prefixes, LOCK, REP and REPNE alone and
// mixed in both orders, repeated segment prefixes, REX before the opcode and
// before another prefix.
std::vector<std::vector<uint8_t>> PrefixSets(Mode mode) {
  std::vector<std::vector<uint8_t>> sets = {{},           {0x66},       {0x67},       {0x66, 0x67}, {0x2E},
                                            {0x64, 0x66}, {0xF0},       {0xF2},       {0xF3},       {0xF3, 0x66},
                                            {0x66, 0xF2}, {0xF0, 0xF3}, {0xF2, 0xF0}, {0xF0, 0x67}, {0x26, 0x36, 0x3E, 0x65}};
  if (mode == Mode::Bits64) {
    for (uint8_t rex : {0x40, 0x41, 0x44, 0x48, 0x4C, 0x4F}) sets.push_back({rex});
    sets.push_back({0x66, 0x48});
    sets.push_back({0x67, 0x41});
    sets.push_back({0x48, 0x66});  // a REX prefix before another prefix
    sets.push_back({0x48, 0x48});
    sets.push_back({0xF3, 0x48});
    sets.push_back({0xF0, 0x48});
    sets.push_back({0x66, 0x67, 0x48});
  }
  return sets;
}

TEST(CommonLayout, GivesWhatTheDisassemblerGivesForEveryOpcodeAndAddressingForm) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  for (Mode mode : {Mode::Bits16, Mode::Bits32, Mode::Bits64}) {
    decode::Decoder decoder(mode);
    Disagreements problems;
    for (const std::vector<uint8_t>& prefixes : PrefixSets(mode)) {
      // Both fillers (zeros and not) for the plain sets; one for LOCK, REP and
      // REPNE and the longer sets, which keeps the sweep's time in bounds.
      bool repeatOrLock = std::any_of(prefixes.begin(), prefixes.end(), [](uint8_t b) { return b >= 0xF0; });
      const std::vector<uint8_t> fillers =
          repeatOrLock || prefixes.size() > 2 ? std::vector<uint8_t>{0x5A} : std::vector<uint8_t>{0x00, 0x5A};
      for (int map = 0; map < 2; ++map) {
        for (int opcode = 0; opcode < 256; ++opcode) {
          for (int modrm = 0; modrm < 256; ++modrm) {
            bool sibMatters = (modrm >> 6) != 3 && (modrm & 7) == 4;
            for (uint8_t sib : {0x24, 0x25, 0xE5}) {
              if (!sibMatters && sib != 0x24) break;
              for (uint8_t filler : fillers) {
                Window window;
                window.fill(filler);
                size_t at = 0;
                for (uint8_t prefix : prefixes) window[at++] = prefix;
                if (map == 1) window[at++] = 0x0F;
                window[at++] = static_cast<uint8_t>(opcode);
                window[at++] = static_cast<uint8_t>(modrm);
                window[at] = sib;
                problems.check(decoder, window, mode);
              }
            }
          }
        }
      }
    }
    problems.expectNone(mode);
  }
}

// The escapes of VEX, EVEX and XOP (and the instructions they are in 16- and
// 32-bit code with a memory operand) over every value of the two bytes after
// them: which of those name a map decides between invalid bytes and a longer
// instruction left to the disassembler.
TEST(CommonLayout, GivesWhatTheDisassemblerGivesAfterTheEscapesOfVexEvexAndXop) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  for (Mode mode : {Mode::Bits16, Mode::Bits32, Mode::Bits64}) {
    decode::Decoder decoder(mode);
    Disagreements problems;
    for (const std::vector<uint8_t>& prefixes : std::vector<std::vector<uint8_t>>{{}, {0x66}, {0xF0}}) {
      for (uint8_t escape : {0x62, 0x8F, 0xC4, 0xC5}) {
        for (int first = 0; first < 256; ++first) {
          for (int second = 0; second < 256; second += prefixes.empty() ? 1 : 3) {
            Window window;
            window.fill(0x5A);
            size_t at = 0;
            for (uint8_t prefix : prefixes) window[at++] = prefix;
            window[at++] = escape;
            window[at++] = static_cast<uint8_t>(first);
            window[at++] = static_cast<uint8_t>(second);
            window[at] = static_cast<uint8_t>(second * 7);
            problems.check(decoder, window, mode);
          }
        }
      }
    }
    problems.expectNone(mode);
  }
}

// Random windows, plain and biased towards what the sweep covers thinly: runs
// of prefixes (mixed and repeated, up to past the longest instruction) and the
// two-byte map.
TEST(CommonLayout, GivesWhatTheDisassemblerGivesForRandomBytes) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  static const uint8_t prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x40, 0x48, 0x4F};
  std::mt19937 random(30);
  for (Mode mode : {Mode::Bits16, Mode::Bits32, Mode::Bits64}) {
    decode::Decoder decoder(mode);
    Disagreements problems;
    for (int i = 0; i < 300000; ++i) {
      Window window;
      for (uint8_t& byte : window) byte = static_cast<uint8_t>(random());
      size_t at = 0;
      if (i % 3 == 1) {
        size_t count = 1 + random() % (i % 100 == 1 ? 15 : 4);
        while (at < count) window[at++] = prefixes[random() % sizeof prefixes];
      }
      if (i % 3 == 2 && at < window.size()) window[at] = 0x0F;
      problems.check(decoder, window, mode);
    }
    problems.expectNone(mode);
  }
}

// Instructions as compilers emit them, common and not: operands of one to
// eight bytes, prefixes, SSE, calls and branches that go on.
const std::vector<std::vector<uint8_t>> CodePieces = {
    {0x48, 0x89, 0x5C, 0x24, 0x08},                          // mov [rsp+8], rbx
    {0x48, 0x8B, 0x05, 0x10, 0x20, 0x30, 0x40},              // mov rax, [rip+...]
    {0xC7, 0x44, 0x24, 0x20, 0x01, 0x02, 0x03, 0x04},        // mov dword [rsp+0x20], imm32
    {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8},                    // mov rax, imm64
    {0x66, 0x81, 0x7D, 0xF0, 0x34, 0x12},                    // cmp word [rbp-16], imm16
    {0x0F, 0xB6, 0x84, 0x24, 0x00, 0x01, 0x00, 0x00},        // movzx eax, byte [rsp+256]
    {0x66, 0x0F, 0x6F, 0x05, 0x11, 0x22, 0x33, 0x44},        // movdqa xmm0, [rip+...]
    {0xE8, 0x10, 0x20, 0x00, 0x00},                          // call rel32
    {0x74, 0x05},                                            // je +5
    {0x0F, 0x84, 0x00, 0x01, 0x00, 0x00},                    // je rel32
    {0xF3, 0x48, 0xAB},                                      // rep stosq
    {0x41, 0x55},                                            // push r13
    {0x83, 0xC0, 0x7F},                                      // add eax, 127
    {0x0F, 0x1F, 0x44, 0x00, 0x00},                          // nop dword [rax+rax]
    {0xF2, 0x0F, 0x10, 0x45, 0xE8},                          // movsd xmm0, [rbp-24]
    {0x48, 0x8D, 0x0C, 0x85, 0x00, 0x10, 0x00, 0x00},        // lea rcx, [rax*4+0x1000]
};

// A long run of code read in blocks as the comparison reads it gives the same
// instructions, operand bytes and end of the code when the common forms are
// read from their bytes as when the disassembler reads every instruction (as
// it does for the listing's text). Instructions run over every block's end.
TEST(CommonLayout, ALongRunOfCodeSweepsAlikeBothWays) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  constexpr int32_t Block = 4096;
  std::mt19937 random(7);
  // The code ends with a jump far away that runs over the last block's start.
  const size_t jump = 4 * Block - 2;
  std::vector<uint8_t> code;
  for (;;) {
    const std::vector<uint8_t>& piece = CodePieces[random() % CodePieces.size()];
    if (code.size() + piece.size() > jump) break;
    code.insert(code.end(), piece.begin(), piece.end());
  }
  code.resize(jump, 0x90);
  code.insert(code.end(), {0xE9, 0x00, 0x00, 0x10, 0x00});
  code.resize(5 * Block, 0x90);
  const int32_t span = 4 * Block + 100;

  decode::CodeSweep quick(Mode::Bits64, span, false);
  decode::CodeSweep full(Mode::Bits64, span, true);
  int crossings = 0;
  for (int32_t base = 0; base < static_cast<int32_t>(code.size()); base += Block) {
    std::span<const uint8_t> bytes = std::span<const uint8_t>(code).subspan(static_cast<size_t>(base));
    quick.walk(bytes, base, Block);
    full.walk(bytes, base, Block);
    if (base > 0 && !full.begins(base)) ++crossings;
    for (int32_t k = base; k < base + Block; ++k) {
      ASSERT_EQ(quick.begins(k), full.begins(k)) << "offset " << k;
      ASSERT_EQ(quick.isOperand(k), full.isOperand(k)) << "offset " << k;
    }
  }
  EXPECT_GE(crossings, 3);  // the fixture does what it says
  EXPECT_EQ(full.codeEnd(), static_cast<int64_t>(jump) + 5);
  EXPECT_EQ(quick.codeEnd(), full.codeEnd());
  EXPECT_EQ(quick.ending().flow, full.ending().flow);
  ASSERT_EQ(quick.steps().size(), full.steps().size());
  for (size_t i = 0; i < full.steps().size(); ++i) {
    const decode::CodeSweep::Step& a = quick.steps()[i];
    const decode::CodeSweep::Step& b = full.steps()[i];
    ASSERT_EQ(a.start, b.start);
    EXPECT_EQ(Facts(a.instruction), Facts(b.instruction)) << "at " << b.start;
  }
}

}  // namespace
