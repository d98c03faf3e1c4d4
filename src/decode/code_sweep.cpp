#include "decode/code_sweep.h"

#include <algorithm>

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
  return at >= 0 && static_cast<size_t>(at) < marks_.size() ? marks_[static_cast<size_t>(at)] : 0;
}

const Text& CodeSweep::text(int32_t offset) const {
  static const Text none;
  int64_t at = offset - base_;
  return at >= 0 && static_cast<size_t>(at) < texts_.size() ? texts_[static_cast<size_t>(at)] : none;
}

void CodeSweep::markOperands(uint8_t* released) const {
  for (size_t k = 0; k < marks_.size(); ++k) released[k] |= marks_[k] & OperandMark;
}

void CodeSweep::note(const Instruction& instruction, size_t at) {
  marks_[at] |= BeginMark;
  for (uint8_t i = 0; i < instruction.operandCount; ++i) {
    const OperandBytes& operand = instruction.operands[i];
    for (uint8_t j = 0; j < operand.size; ++j) marks_[at + operand.offset + j] |= OperandMark;
  }
}

void CodeSweep::walk(std::span<const uint8_t> bytes, int32_t base, int32_t count) {
  auto blockSize = static_cast<size_t>(count);
  // Offsets past the block keep the marks of an instruction that runs over it.
  marks_.assign(blockSize + MaxInstructionLength, 0);
  std::copy(carried_.begin(), carried_.end(), marks_.begin());
  carried_.fill(0);
  if (keepText_) texts_.assign(blockSize, Text());
  base_ = base;
  int64_t end = base_ + count;
  next_ = std::max(next_, base_);
  while (next_ < end) {
    auto at = static_cast<size_t>(next_ - base_);
    Instruction instruction = decoder_.decode(bytes.subspan(std::min(at, bytes.size())), next_, keepText_);
    note(instruction, at);
    if (keepText_) texts_[at] = std::move(instruction.text);
    instruction.text.clear();
    if (codeEnd_ < 0 && EndsCode(instruction, span_)) {
      codeEnd_ = next_ + instruction.length;
      ending_ = instruction;
    }
    if (next_ < span_) steps_.push_back({static_cast<int32_t>(next_), instruction});
    next_ += instruction.length;
  }
  std::copy(marks_.begin() + static_cast<std::ptrdiff_t>(blockSize), marks_.end(), carried_.begin());
  marks_.resize(blockSize);
}

}  // namespace decode
