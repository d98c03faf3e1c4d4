// One file's code walked from its start position, one instruction after the
// other, as the comparison reads the file block by block. Offsets count from
// the start position, as the listing's do.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/decoder.h"

namespace decode {

// True when control cannot go on after the instruction: a return, int3 or
// ud2, fill, bytes that are no instruction, or an unconditional jump other
// than a direct one whose target lies in [0, span) (a jump back into the code,
// or over a part of it, stays in the function).
bool EndsCode(const Instruction& instruction, int32_t span);

class CodeSweep {
 public:
  struct Step {
    int32_t start = 0;
    Instruction instruction;  // without its text
  };

  // span: the positions a signature covers; the instructions that begin in it
  // are kept as steps, and a direct jump into it does not end the code.
  // keepText: the text of each instruction, for the listing.
  CodeSweep(Mode mode, int32_t span, bool keepText);

  // Decodes every instruction that begins before base + count. `bytes` are the
  // file's bytes from offset `base`: the block (count bytes at least) and what
  // the file holds after it, MaxInstructionLength - 1 more where it has them.
  // Blocks follow each other without a gap.
  void walk(std::span<const uint8_t> bytes, int32_t base, int32_t count);

  // Files that agree nearly everywhere hold the same instructions at the same
  // offsets: a sweep that leads keeps its last block's instructions, and a
  // sweep of another file in the same mode walking that block after it takes
  // an instruction from it wherever both begin one at the same offset over the
  // same bytes, instead of decoding it again.
  void lead() { leads_ = true; }
  void walk(std::span<const uint8_t> bytes, int32_t base, int32_t count, const CodeSweep& leader,
            std::span<const uint8_t> leaderBytes);

  // The same walk in parts: startBlock, then walkUntil as often as wanted (each
  // decodes the instructions that begin before `until`, after the ones before),
  // then endBlock. The leader, where given, must have walked this block past
  // `until` already; nullptr decodes every instruction.
  void startBlock(int32_t base, int32_t count);
  void walkUntil(std::span<const uint8_t> bytes, int64_t until, const CodeSweep* leader,
                 std::span<const uint8_t> leaderBytes);
  void endBlock();

  // Where the walk stands between blocks: a walk ahead of what is wanted can
  // be taken back (the steps and the end of the code it found are forgotten).
  struct Checkpoint {
    int64_t next = 0;
    std::array<uint8_t, MaxInstructionLength> carried{};
    int64_t codeEnd = -1;
    size_t steps = 0;
  };
  Checkpoint checkpoint() const { return {next_, carried_, codeEnd_, steps_.size()}; }
  void rewind(const Checkpoint& checkpoint);

  // About the offsets of the last block walked.
  bool isOperand(int32_t offset) const { return (mark(offset) & OperandMark) != 0; }
  bool begins(int32_t offset) const { return (mark(offset) & BeginMark) != 0; }
  // Sets released[k] to 1 where offset base + k of the last block walked is an
  // operand byte, for k below the block's count.
  void markOperands(uint8_t* released) const;
  const Text& text(int32_t offset) const;

  // The offset after the first instruction that ends the code; -1 while none did.
  int64_t codeEnd() const { return codeEnd_; }
  // Which instruction ended it.
  const Instruction& ending() const { return ending_; }
  const std::vector<Step>& steps() const { return steps_; }

 private:
  static constexpr uint8_t OperandMark = 1;
  static constexpr uint8_t BeginMark = 2;
  // Each instruction writes the marks of 16 offsets from its first byte: its
  // own, then clear ones (the next instruction writes over them from its
  // first byte on).
  static constexpr size_t MarkPattern = 16;
  // Marks after a block's last offset: an instruction that runs over it.
  static constexpr size_t MarkSlack = MarkPattern;
  // A leader's starts: an instruction's length, and this bit when it ends the code.
  static constexpr uint8_t EndsCodeBit = 0x80;

  uint8_t mark(int32_t offset) const;
  // The marks of MarkPattern offsets from an instruction's first byte, from its operand bits.
  static void writeMarks(uint8_t* marks, uint32_t operandBits);
  // A leader's start of an instruction.
  static uint8_t startOf(uint8_t length, bool ends) { return static_cast<uint8_t>(length | (ends ? EndsCodeBit : 0)); }
  // Writes the marks of the instruction at `at`, and its start where the sweep leads.
  void markInstruction(size_t at, uint32_t operandBits, uint8_t length, bool ends);
  // Walks the plain steps (see PlainStep) from `at` on, before `end`; gives
  // where the first other instruction, or the one at or after `end`, begins.
  size_t walkPlainSteps(const uint8_t* bytes, size_t at, size_t end, Mode mode);
  // Notes the instruction at `next`; gives where the one after it begins.
  int64_t take(Instruction& instruction, size_t at, int64_t next);
  // What take keeps of the few instructions that need more than marks: the
  // text, the end of the code, the steps.
  [[gnu::noinline]] void keep(Instruction& instruction, size_t at, int64_t next, bool ends);
  // The leader's instruction at `at` when both files hold the same window of
  // bytes there: its length and EndsCodeBit; 0 when there is none to take.
  uint8_t sharedAt(size_t at, std::span<const uint8_t> bytes, std::span<const uint8_t> leaderBytes) const;

  Decoder decoder_;
  Instruction scratch_;  // the instruction being decoded, kept to save building one each time
  int32_t span_;
  bool keepText_;
  int64_t next_ = 0;  // where the next instruction begins
  int64_t base_ = 0;
  int32_t count_ = 0;           // offsets in the last block walked
  std::vector<uint8_t> marks_;  // per offset from base_, and MarkSlack more
  std::vector<Text> texts_;
  std::array<uint8_t, MaxInstructionLength> carried_{};  // marks of the next block's first offsets
  int64_t codeEnd_ = -1;
  Instruction ending_;
  std::vector<Step> steps_;
  bool leads_ = false;
  std::vector<uint8_t> starts_;  // a leader's: per offset of the last block walked, 0 where no instruction begins
};

}  // namespace decode
