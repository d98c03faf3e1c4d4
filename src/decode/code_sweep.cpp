#include "decode/code_sweep.h"

#include <algorithm>
#include <cstring>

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
  for (size_t k = 0; k < static_cast<size_t>(count_); ++k) released[k] |= marks_[k] & OperandMark;
}

// Marks an instruction's first byte and its operand bytes. Nothing is marked
// yet from its first byte on, so each operand is written as eight marks at
// once, the ones after it clear (an operand has at most eight bytes; the marks
// have room for that after the longest instruction).
void CodeSweep::note(const Instruction& instruction, size_t at) {
  uint8_t* marks = marks_.data() + at;
  marks[0] |= BeginMark;
  for (uint8_t i = 0; i < instruction.operandCount; ++i) {
    const OperandBytes& operand = instruction.operands[i];
    uint64_t eight = OperandMarks >> (8 * (8 - std::min<unsigned>(operand.size, 8)));
    std::memcpy(marks + operand.offset, &eight, sizeof eight);
  }
}

void CodeSweep::rewind(const Checkpoint& checkpoint) {
  next_ = checkpoint.next;
  carried_ = checkpoint.carried;
  codeEnd_ = checkpoint.codeEnd;
  steps_.resize(checkpoint.steps);
}

void CodeSweep::begin(int32_t base, int32_t count) {
  // Offsets past the block keep the marks of an instruction that runs over it.
  count_ = count;
  marks_.assign(static_cast<size_t>(count) + MarkSlack, 0);
  std::copy(carried_.begin(), carried_.end(), marks_.begin());
  carried_.fill(0);
  if (keepText_) texts_.assign(static_cast<size_t>(count), Text());
  if (leads_) begun_.clear();
  base_ = base;
  next_ = std::max(next_, base_);
}

void CodeSweep::take(Instruction& instruction) {
  auto at = static_cast<size_t>(next_ - base_);
  note(instruction, at);
  if (keepText_) texts_[at] = std::move(instruction.text);
  instruction.text.clear();
  bool ends = EndsCode(instruction, span_);
  if (codeEnd_ < 0 && ends) {
    codeEnd_ = next_ + instruction.length;
    ending_ = instruction;
  }
  if (next_ < span_) steps_.push_back({static_cast<int32_t>(next_), instruction});
  if (leads_) begun_.push_back({static_cast<int32_t>(next_), instruction.length, ends});
  next_ += instruction.length;
}

// The leader's instruction at next_, where this file holds the same bytes: its
// marks are the leader's over the instruction's bytes.
void CodeSweep::follow(const Begun& instruction, const CodeSweep& leader) {
  auto at = static_cast<std::ptrdiff_t>(next_ - base_);
  std::copy_n(leader.marks_.begin() + at, instruction.length, marks_.begin() + at);
  next_ += instruction.length;
}

void CodeSweep::end() {
  std::copy_n(marks_.begin() + count_, carried_.size(), carried_.begin());
}

void CodeSweep::walk(std::span<const uint8_t> bytes, int32_t base, int32_t count) {
  begin(base, count);
  for (int64_t end = base_ + count; next_ < end;) {
    auto at = static_cast<size_t>(next_ - base_);
    decoder_.decode(bytes.subspan(std::min(at, bytes.size())), next_, scratch_, keepText_);
    take(scratch_);
  }
  end();
}

const CodeSweep::Begun* CodeSweep::sharedAt(int64_t offset, std::span<const uint8_t> bytes, size_t& cursor,
                                            std::span<const uint8_t> leaderBytes) const {
  while (cursor < begun_.size() && begun_[cursor].start < offset) ++cursor;
  if (cursor == begun_.size() || begun_[cursor].start != offset) return nullptr;
  // The decoder may look at a whole window (to reject bytes that are no
  // instruction): the two agree when both hold the same window in full.
  auto at = static_cast<size_t>(offset - base_);
  if (at + MaxInstructionLength > bytes.size() || at + MaxInstructionLength > leaderBytes.size()) return nullptr;
  if (std::memcmp(bytes.data() + at, leaderBytes.data() + at, MaxInstructionLength) != 0) return nullptr;
  return &begun_[cursor];
}

void CodeSweep::walk(std::span<const uint8_t> bytes, int32_t base, int32_t count, const CodeSweep& leader,
                     std::span<const uint8_t> leaderBytes) {
  begin(base, count);
  size_t cursor = 0;
  for (int64_t end = base_ + count; next_ < end;) {
    auto at = static_cast<size_t>(next_ - base_);
    const Begun* shared = leader.base_ == base_ ? leader.sharedAt(next_, bytes, cursor, leaderBytes) : nullptr;
    // An instruction this file keeps as a step, or its first that ends the
    // code, it decodes itself: they are few.
    if (shared != nullptr && next_ >= span_ && !(shared->endsCode && codeEnd_ < 0)) {
      follow(*shared, leader);
      continue;
    }
    decoder_.decode(bytes.subspan(std::min(at, bytes.size())), next_, scratch_, keepText_);
    take(scratch_);
  }
  end();
}

}  // namespace decode
