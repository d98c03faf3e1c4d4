// A file swept after a leading file of the same code takes the leader's
// instructions where both hold the same bytes: what it finds (instruction
// starts, operand bytes, the end of the code, the steps) must be what its own
// decoding finds, wherever the files part and meet again.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decode/code_sweep.h"
#include "decode/decoder.h"

namespace {

using decode::CodeSweep;
using decode::Mode;

constexpr int32_t Block = 4096;

// 32-bit code of many lengths: operands of 1 to 4 bytes, prefixes, branches.
const std::vector<std::vector<uint8_t>> Pieces = {
    {0x55},                                      // push ebp
    {0x89, 0xE5},                                // mov ebp, esp
    {0x83, 0xEC, 0x18},                          // sub esp, 24
    {0xC7, 0x45, 0xF8, 0x01, 0x02, 0x03, 0x04},  // mov dword [ebp-8], imm32
    {0x8B, 0x84, 0x24, 0x00, 0x01, 0x00, 0x00},  // mov eax, [esp+256]
    {0xE8, 0x10, 0x20, 0x00, 0x00},              // call rel32
    {0x74, 0x05},                                // je +5
    {0x66, 0x81, 0x7D, 0xF0, 0x34, 0x12},        // cmp word [ebp-16], imm16
    {0x0F, 0xB6, 0x45, 0x08},                    // movzx eax, byte [ebp+8]
    {0xF3, 0xAB},                                // rep stosd
    {0xD9, 0x45, 0xFC},                          // fld dword [ebp-4]
    {0x0F, 0x1F, 0x44, 0x00, 0x00},              // nop dword [eax+eax]
};

std::vector<uint8_t> Code(size_t size) {
  std::mt19937 random(11);
  std::vector<uint8_t> code;
  while (code.size() < size) {
    const std::vector<uint8_t>& piece = Pieces[random() % Pieces.size()];
    code.insert(code.end(), piece.begin(), piece.end());
  }
  code.resize(size);
  return code;
}

// Code of the pieces with each of `insertions` put at the first instruction
// boundary from its offset on (in the order of their offsets).
std::vector<uint8_t> CodeWith(size_t size, const std::vector<std::pair<size_t, std::vector<uint8_t>>>& insertions) {
  std::mt19937 random(11);
  std::vector<uint8_t> code;
  size_t next = 0;
  while (code.size() < size) {
    if (next < insertions.size() && code.size() >= insertions[next].first) {
      code.insert(code.end(), insertions[next].second.begin(), insertions[next].second.end());
      ++next;
      continue;
    }
    const std::vector<uint8_t>& piece = Pieces[random() % Pieces.size()];
    code.insert(code.end(), piece.begin(), piece.end());
  }
  code.resize(size);
  return code;
}

std::string Facts(const CodeSweep& sweep, int32_t base) {
  std::string text;
  for (int32_t k = base; k < base + Block; ++k) {
    text += sweep.begins(k) ? 'B' : '.';
    text += sweep.isOperand(k) ? 'o' : '.';
  }
  return text;
}

struct Case {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;  // makes the second file from the first
};

TEST(CodeSweep, AFileThatFollowsFindsWhatItsOwnDecodingFinds) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  const std::vector<Case> cases = {
      {"the same bytes", [](std::vector<uint8_t>&) {}},
      {"an operand byte changed", [](std::vector<uint8_t>& f) { f[1000] ^= 0x40; }},
      // A long instruction where the first file has short ones: the files part
      // and find each other's instructions again a little later.
      {"an opcode that changes the length", [](std::vector<uint8_t>& f) { f[2000] = 0xB8; }},
      {"a change right before a block's end", [](std::vector<uint8_t>& f) { f[Block - 3] = 0x69; }},
      {"a return in the second file only", [](std::vector<uint8_t>& f) { f[3 * Block + 7] = 0xC3; }},
      {"the second file ends early", [](std::vector<uint8_t>& f) { f.resize(3 * Block + 9); }},
      {"bytes that are no instruction", [](std::vector<uint8_t>& f) { f[5000] = 0x0F; f[5001] = 0xFF; }},
  };
  const std::vector<uint8_t> first = Code(4 * Block);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<uint8_t> second = first;
    test.change(second);
    const int32_t span = 2 * Block + 50;
    CodeSweep leader(Mode::Bits32, span, false);
    leader.lead();
    CodeSweep follower(Mode::Bits32, span, false);
    CodeSweep alone(Mode::Bits32, span, false);
    for (int32_t base = 0; base < static_cast<int32_t>(first.size()); base += Block) {
      auto part = [base](const std::vector<uint8_t>& file) {
        size_t from = std::min(file.size(), static_cast<size_t>(base));
        return std::span<const uint8_t>(file).subspan(from, std::min<size_t>(file.size() - from, Block + 16));
      };
      leader.walk(part(first), base, Block);
      follower.walk(part(second), base, Block, leader, part(first));
      alone.walk(part(second), base, Block);
      ASSERT_EQ(Facts(follower, base), Facts(alone, base)) << "block at " << base;
    }
    EXPECT_EQ(follower.codeEnd(), alone.codeEnd());
    EXPECT_EQ(follower.ending().flow, alone.ending().flow);
    ASSERT_EQ(follower.steps().size(), alone.steps().size());
    for (size_t i = 0; i < alone.steps().size(); ++i) {
      EXPECT_EQ(follower.steps()[i].start, alone.steps()[i].start);
      EXPECT_EQ(follower.steps()[i].instruction.length, alone.steps()[i].instruction.length);
      EXPECT_EQ(follower.steps()[i].instruction.target, alone.steps()[i].instruction.target);
    }
  }
}

// The comparison walks a block in pieces, on two threads: each piece of a file
// after the one before, with the leader's instructions where the leader has
// walked that piece already, or without them.
TEST(CodeSweep, AWalkInPiecesFindsWhatAWholeWalkFinds) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  struct Pieces {
    const char* name;
    std::vector<int32_t> ends;  // offsets in the block where each piece ends
    std::vector<bool> led;      // per piece: the leader's instructions are offered
  };
  const std::vector<Pieces> cases = {
      {"quarters, each with the leader", {1024, 2048, 3072, Block}, {true, true, true, true}},
      {"quarters, each decoded whole", {1024, 2048, 3072, Block}, {false, false, false, false}},
      {"quarters, the leader every other one", {1024, 2048, 3072, Block}, {false, true, false, true}},
      {"one byte, then the rest", {1, Block}, {true, false}},
      {"ends inside instructions and past the block",
       {7, 1001, 1002, 2003, Block + 40},
       {true, false, true, true, false}},
  };
  std::vector<uint8_t> first = Code(4 * Block);
  std::vector<uint8_t> second = first;
  second[1000] ^= 0x40;  // an operand byte
  second[2000] = 0xB8;   // an opcode that changes the length
  second[3 * Block - 2] = 0xC3;
  auto part = [](const std::vector<uint8_t>& file, int32_t base) {
    return std::span<const uint8_t>(file).subspan(static_cast<size_t>(base), Block + 16u);
  };
  const int32_t span = Block + 300;
  for (const Pieces& test : cases) {
    SCOPED_TRACE(test.name);
    CodeSweep leader(Mode::Bits32, span, false);
    leader.lead();
    CodeSweep pieces(Mode::Bits32, span, false);
    CodeSweep whole(Mode::Bits32, span, false);
    for (int32_t base = 0; base + Block + 16 <= static_cast<int32_t>(first.size()); base += Block) {
      leader.walk(part(first, base), base, Block);
      pieces.startBlock(base, Block);
      for (size_t i = 0; i < test.ends.size(); ++i) {
        pieces.walkUntil(part(second, base), base + test.ends[i], test.led[i] ? &leader : nullptr, part(first, base));
      }
      pieces.endBlock();
      whole.walk(part(second, base), base, Block);
      ASSERT_EQ(Facts(pieces, base), Facts(whole, base)) << "block at " << base;
    }
    EXPECT_EQ(pieces.codeEnd(), whole.codeEnd());
    ASSERT_EQ(pieces.steps().size(), whole.steps().size());
    for (size_t i = 0; i < whole.steps().size(); ++i) {
      EXPECT_EQ(pieces.steps()[i].start, whole.steps()[i].start);
      EXPECT_EQ(pieces.steps()[i].instruction.length, whole.steps()[i].instruction.length);
    }
  }
}

// The first instruction that ends the code lies after the span, where the
// walk reads the common instructions from their first two bytes: every kind
// of ending, found alike by a walk that keeps the text (which reads each
// instruction whole), by the leading file, and by a file that follows it over
// the same bytes, also where the leading file's code ended before.
TEST(CodeSweep, TheFirstEndPastTheSpanIsFoundByEveryReading) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  struct Ending {
    const char* name;
    std::vector<uint8_t> bytes;
    decode::Flow flow;
  };
  const std::vector<Ending> endings = {
      {"return", {0xC3}, decode::Flow::Return},
      {"far return with a count", {0xCA, 0x08, 0x00}, decode::Flow::Return},
      {"int3", {0xCC}, decode::Flow::Trap},
      {"jump through a register", {0xFF, 0xE0}, decode::Flow::Jump},
      {"far jump", {0xEA, 0x00, 0x10, 0x00, 0x00, 0x08, 0x00}, decode::Flow::Jump},
      {"bytes that are no instruction", {0xFE, 0xF8}, decode::Flow::Invalid},
      {"relative jump out of the code", {0xE9, 0x00, 0x00, 0x10, 0x00}, decode::Flow::Jump},
      {"ud2", {0x0F, 0x0B}, decode::Flow::Trap},
  };
  const int32_t span = Block + 50;
  const size_t endsAt = 2 * Block + 1000;
  for (const Ending& ending : endings) {
    for (bool leaderEndedBefore : {false, true}) {
      SCOPED_TRACE(std::string(ending.name) + (leaderEndedBefore ? ", the leading file ended before" : ""));
      // The leading file's earlier return takes the place of a one-byte push in the other file.
      const std::vector<uint8_t> code = CodeWith(4 * Block, {{2 * Block, {0x55}}, {endsAt, ending.bytes}});
      const uint8_t atTwoBlocks = leaderEndedBefore ? uint8_t{0xC3} : uint8_t{0x55};
      const std::vector<uint8_t> leading = CodeWith(4 * Block, {{2 * Block, {atTwoBlocks}}, {endsAt, ending.bytes}});
      CodeSweep leader(Mode::Bits32, span, false);
      leader.lead();
      CodeSweep follower(Mode::Bits32, span, false);
      CodeSweep withText(Mode::Bits32, span, true);
      auto part = [](const std::vector<uint8_t>& file, int32_t base) {
        return std::span<const uint8_t>(file).subspan(static_cast<size_t>(base),
                                                      std::min<size_t>(file.size() - base, Block + 16));
      };
      for (int32_t base = 0; base < static_cast<int32_t>(code.size()); base += Block) {
        leader.walk(part(leading, base), base, Block);
        follower.walk(part(code, base), base, Block, leader, part(leading, base));
        withText.walk(part(code, base), base, Block);
      }
      ASSERT_GT(withText.codeEnd(), static_cast<int64_t>(endsAt));  // the fixture does what it says
      EXPECT_EQ(withText.ending().flow, ending.flow);
      EXPECT_EQ(follower.codeEnd(), withText.codeEnd());
      EXPECT_EQ(follower.ending().flow, withText.ending().flow);
      if (!leaderEndedBefore) {
        EXPECT_EQ(leader.codeEnd(), withText.codeEnd());
        EXPECT_EQ(leader.ending().flow, withText.ending().flow);
      }
    }
  }
}

}  // namespace
