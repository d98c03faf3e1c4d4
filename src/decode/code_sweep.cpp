#include "decode/code_sweep.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "decode/common_layout.h"

namespace decode {

bool EndsCode(const Instruction& instruction, int32_t span) {
  switch (instruction.flow) {
    case Flow::Return:
    case Flow::Trap:
    case Flow::Fill:
    case Flow::Invalid:
      return true;
    case Flow::Jump:
      return !(instruction.hasTarget && instruction.target >= 0 && instruction.target < span);
    default:
      return false;
  }
}

CodeSweep::CodeSweep(Mode mode, int32_t span, bool keepText) : decoder_(mode), span_(span), keepText_(keepText) {}

uint8_t CodeSweep::mark(int32_t offset) const {
  int64_t at = offset - base_;
  return at >= 0 && at < count_ ? marks_[static_cast<size_t>(at)] : 0;
}

const Text& CodeSweep::text(int32_t offset) const {
  static const Text none;
  int64_t at = offset - base_;
  return at >= 0 && static_cast<size_t>(at) < texts_.size() ? texts_[static_cast<size_t>(at)] : none;
}

void CodeSweep::markOperands(uint8_t* released) const {
  const uint8_t* marks = marks_.data();
  const auto count = static_cast<size_t>(count_);
  for (size_t k = 0; k < count; ++k) released[k] |= marks[k] & OperandMark;
}

namespace {

// Eight marks, one per bit of a byte: byte j of entry b is 1 where bit j of b is set.
constexpr std::array<uint64_t, 256> MarksOfBits = [] {
  std::array<uint64_t, 256> table{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned j = 0; j < 8; ++j) table[bits] |= static_cast<uint64_t>((bits >> j) & 1) << (8 * j);
  }
  return table;
}();

// The same window of the longest instruction in both files.
bool SameWindow(const uint8_t* bytes, const uint8_t* other) {
  uint64_t a, b, c, d;
  std::memcpy(&a, bytes, 8);
  std::memcpy(&b, other, 8);
  std::memcpy(&c, bytes + MaxInstructionLength - 8, 8);
  std::memcpy(&d, other + MaxInstructionLength - 8, 8);
  return ((a ^ b) | (c ^ d)) == 0;
}

}  // namespace

void CodeSweep::rewind(const Checkpoint& checkpoint) {
  next_ = checkpoint.next;
  carried_ = checkpoint.carried;
  codeEnd_ = checkpoint.codeEnd;
  steps_.resize(checkpoint.steps);
}

void CodeSweep::startBlock(int32_t base, int32_t count) {
  // Offsets past the block keep the marks of an instruction that runs over it.
  count_ = count;
  marks_.assign(static_cast<size_t>(count) + MarkSlack, 0);
  std::copy(carried_.begin(), carried_.end(), marks_.begin());
  carried_.fill(0);
  if (keepText_) texts_.assign(static_cast<size_t>(count), Text());
  if (leads_) starts_.assign(static_cast<size_t>(count), 0);
  base_ = base;
  next_ = std::max(next_, base_);
}

void CodeSweep::writeMarks(uint8_t* marks, uint32_t operandBits) {
  uint64_t low = MarksOfBits[operandBits & 0xFF] | BeginMark;
  uint64_t high = MarksOfBits[(operandBits >> 8) & 0xFF];
  std::memcpy(marks, &low, sizeof low);
  std::memcpy(marks + sizeof low, &high, sizeof high);
}

void CodeSweep::markInstruction(size_t at, uint32_t operandBits, uint8_t length, bool ends) {
  writeMarks(marks_.data() + at, operandBits);
  if (leads_) starts_[at] = startOf(length, ends);
}

// A loop of its own, with what it writes through held in locals: the stores
// of the marks could otherwise be any member, read again for every step.
size_t CodeSweep::walkPlainSteps(const uint8_t* bytes, size_t at, size_t end, Mode mode) {
  uint8_t* marks = marks_.data();
  uint8_t* starts = leads_ ? starts_.data() : nullptr;
  // The first instruction that ends the code is kept whole (see keep).
  const uint32_t stops = codeEnd_ < 0 ? PlainStepEnds : 0;
  while (at < end) {
    uint32_t step = PlainStep(bytes + at, mode);
    if (step == 0 || (step & stops) != 0) break;
    writeMarks(marks + at, (step >> 8) & 0xFFFF);
    auto length = static_cast<uint8_t>(step);
    if (starts != nullptr) starts[at] = startOf(length, (step & PlainStepEnds) != 0);
    at += length;
  }
  return at;
}

int64_t CodeSweep::take(Instruction& instruction, size_t at, int64_t next) {
  bool ends = EndsCode(instruction, span_);
  if (keepText_ || (codeEnd_ < 0 && ends) || next < span_) [[unlikely]] {
    keep(instruction, at, next, ends);
  }
  markInstruction(at, instruction.operandBits, instruction.length, ends);
  return next + instruction.length;
}

// Kept out of take, so that the common instruction costs it nothing.
void CodeSweep::keep(Instruction& instruction, size_t at, int64_t next, bool ends) {
  if (keepText_) {
    texts_[at] = std::move(instruction.text);
    instruction.text.clear();
  }
  if (codeEnd_ < 0 && ends) {
    codeEnd_ = next + instruction.length;
    ending_ = instruction;
  }
  if (next < span_) steps_.push_back({static_cast<int32_t>(next), instruction});
}

void CodeSweep::endBlock() {
  std::copy_n(marks_.begin() + count_, carried_.size(), carried_.begin());
}

void CodeSweep::walk(std::span<const uint8_t> bytes, int32_t base, int32_t count) {
  startBlock(base, count);
  walkUntil(bytes, base_ + count, nullptr, {});
  endBlock();
}

void CodeSweep::walk(std::span<const uint8_t> bytes, int32_t base, int32_t count, const CodeSweep& leader,
                     std::span<const uint8_t> leaderBytes) {
  startBlock(base, count);
  walkUntil(bytes, base_ + count, &leader, leaderBytes);
  endBlock();
}

uint8_t CodeSweep::sharedAt(size_t at, std::span<const uint8_t> bytes, std::span<const uint8_t> leaderBytes) const {
  // The decoder may look at a whole window (to reject bytes that are no
  // instruction): the two agree when both hold the same window in full.
  if (at + MaxInstructionLength > bytes.size() || at + MaxInstructionLength > leaderBytes.size()) return 0;
  // Whether the leader began an instruction here is as good as random where
  // the files differ: the windows are compared first, so that the one branch
  // taken on the answer goes the same way all through such a stretch.
  return SameWindow(bytes.data() + at, leaderBytes.data() + at) ? starts_[at] : 0;
}

void CodeSweep::walkUntil(std::span<const uint8_t> bytes, int64_t until, const CodeSweep* leader,
                          std::span<const uint8_t> leaderBytes) {
  if (leader != nullptr && !(leader->leads_ && leader->base_ == base_ && leader->count_ == count_)) leader = nullptr;
  until = std::min(until, base_ + count_);
  const Mode mode = decoder_.mode();
  // Past the steps and without text, the common instruction needs its length
  // and operand bytes alone, read where the bytes hold its whole window.
  const int64_t plainFrom = keepText_ ? std::numeric_limits<int64_t>::max() : span_;
  const size_t plainBefore = bytes.size() < MaxInstructionLength ? 0 : bytes.size() - MaxInstructionLength + 1;
  int64_t next = next_;
  while (next < until) {
    auto at = static_cast<size_t>(next - base_);
    if (next >= plainFrom && at < plainBefore) {
      size_t end = std::min(plainBefore, static_cast<size_t>(until - base_));
      next = base_ + static_cast<int64_t>(walkPlainSteps(bytes.data(), at, end, mode));
      if (next >= until) break;
      at = static_cast<size_t>(next - base_);
    }
    uint8_t shared = leader != nullptr ? leader->sharedAt(at, bytes, leaderBytes) : 0;
    // An instruction this file keeps as a step, or its first that ends the
    // code, it decodes itself: they are few.
    if (shared != 0 && next >= span_ && !((shared & EndsCodeBit) != 0 && codeEnd_ < 0)) {
      uint8_t length = shared & ~EndsCodeBit;
      std::copy_n(leader->marks_.begin() + static_cast<std::ptrdiff_t>(at), length,
                  marks_.begin() + static_cast<std::ptrdiff_t>(at));
      next += length;
      continue;
    }
    decoder_.decode(bytes.subspan(std::min(at, bytes.size())), next, scratch_, keepText_);
    next = take(scratch_, at, next);
  }
  next_ = next;
}

}  // namespace decode
