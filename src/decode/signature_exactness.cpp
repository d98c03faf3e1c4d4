/*
 * Compares the decoded steps of all files up to the last kept position, and reports the first
 * reason why a match could decode differently, or the jump distances still to be tested.
 * CheckExactness asks FirstParting first: only when the files share one sequence of instructions
 * can the steps of file 1 stand for all of them in the search for unkept opcode bytes. Jump ranges
 * are gathered on that same walk, so an inexact result may still hold ranges from earlier jumps.
 */
#include "decode/signature_exactness.h"

namespace decode {
namespace {

bool SameShape(const CodeSweep::Step& a, const CodeSweep::Step& b) {
  const Instruction& x = a.instruction;
  const Instruction& y = b.instruction;
  // Operand values are not compared: two calls to different targets have the same shape. Differing
  // opcode bytes are left to the walk in CheckExactness.
  if (a.start != b.start || x.length != y.length || x.operandCount != y.operandCount) return false;
  for (uint8_t i = 0; i < x.operandCount; ++i) {
    if (x.operands[i].offset != y.operands[i].offset || x.operands[i].size != y.operands[i].size) return false;
  }
  return true;
}

bool IsKept(const std::vector<bool>& kept, int64_t position) {
  return position >= 0 && static_cast<size_t>(position) < kept.size() && kept[static_cast<size_t>(position)];
}

// The steps of file 1 that begin at or before `last`, when every file has the
// same ones; otherwise the offset where they part.
int64_t FirstParting(std::span<const std::vector<CodeSweep::Step>* const> files, int32_t last) {
  const std::vector<CodeSweep::Step>& first = *files[0];
  for (const std::vector<CodeSweep::Step>* other : files.subspan(1)) {
    // Runs to the end of the longer list, so a file whose steps stop early is noticed. When only
    // one side has a step, the first test below decides and SameShape never indexes past the
    // shorter list.
    for (size_t i = 0; i < first.size() || i < other->size(); ++i) {
      bool inFirst = i < first.size() && first[i].start <= last;
      bool inOther = i < other->size() && (*other)[i].start <= last;
      if (!inFirst && !inOther) break;
      if (inFirst != inOther || !SameShape(first[i], (*other)[i])) {
        // With starts 0, 2, 5 against 0, 3 and last = 5, the second steps differ and the answer is
        // 2, the start in file 1.
        return inFirst ? first[i].start : (*other)[i].start;
      }
    }
  }
  return -1;
}

// A direct jump that stays in the span, whose distance the signature does not hold whole.
void AddJumpRange(Exactness& result, const CodeSweep::Step& step, const std::vector<bool>& kept, int32_t span) {
  const Instruction& jump = step.instruction;
  for (uint8_t i = 0; i < jump.operandCount; ++i) {
    const OperandBytes& distance = jump.operands[i];
    if (distance.kind != OperandKind::Relative) continue;
    bool whole = true;
    for (uint8_t j = 0; j < distance.size; ++j) whole = whole && IsKept(kept, step.start + distance.offset + j);
    if (whole) continue;
    // The target, end + distance, must lie in [0, span - 1]. A 2-byte jump at 10 in a span of 100
    // ends at 12, so its distance byte at 11 must lie in [-12, 87].
    int64_t end = step.start + jump.length;
    result.ranges.push_back({step.start + distance.offset, distance.size, -end, span - 1 - end});
  }
}

}  // namespace

Exactness CheckExactness(std::span<const std::vector<CodeSweep::Step>* const> files, const std::vector<bool>& kept,
                         int32_t span, bool codeEnds) {
  Exactness result;
  int32_t last = -1;
  for (size_t p = 0; p < kept.size(); ++p) {
    if (kept[p]) last = static_cast<int32_t>(p);
  }
  // With nothing kept there is no position that a different decoding could affect, so the default
  // result, exact, stands.
  if (last < 0 || files.empty()) return result;
  if (int64_t parting = FirstParting(files, last); parting >= 0) {
    result.exact = false;
    result.notes.push_back(cat("the compared files hold different instructions from offset ",
                               IntToText(static_cast<int32_t>(parting)),
                               ": a file that matches may decode otherwise there"));
    return result;
  }
  for (const CodeSweep::Step& step : *files[0]) {
    if (step.start > last) break;
    const Instruction& instruction = step.instruction;
    for (uint8_t j = 0; j < instruction.length && step.start + j <= last; ++j) {
      if (instruction.isOperandByte(j) || IsKept(kept, step.start + j)) continue;
      result.exact = false;
      result.notes.push_back(cat("the compared files differ in the opcode bytes of the instruction at offset ",
                                 IntToText(step.start), ": a file that matches may hold another instruction there"));
      return result;
    }
    // A jump matters only if a kept position follows it; one that reaches or passes the last kept
    // byte cannot end the code before it.
    bool endsBefore = step.start + instruction.length <= last;
    if (codeEnds && endsBefore && instruction.flow == Flow::Jump && !EndsCode(instruction, span)) {
      AddJumpRange(result, step, kept, span);
    }
  }
  return result;
}

}  // namespace decode
