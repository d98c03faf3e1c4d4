// Whether a signature made with OPER or FUNC is exact for files it has not
// seen. Such a file matches when its bytes agree at every kept position; the
// program, given that file too, keeps those positions only if the file decodes
// as the compared files do there (no kept byte becomes an operand of its
// instructions, its code does not end before them). That holds when every
// compared file has the same instructions up to the last kept position and all
// their prefix, opcode, ModRM and SIB bytes are kept, since those alone decide
// an instruction's length, its operand bytes and whether it ends the code;
// except for a direct jump that stays in the span, whose distance decides it:
// where that distance is not kept, the rule must test it (a JumpRange).
#pragma once

#include <span>
#include <vector>

#include "decode/code_sweep.h"

namespace decode {

// The signed little-endian value of `size` bytes at `offset` (from the start
// position) must lie in [min, max].
struct JumpRange {
  int32_t offset = 0;
  uint8_t size = 0;
  int64_t min = 0;
  int64_t max = 0;
};

struct Exactness {
  bool exact = true;
  std::vector<Text> notes;  // why not, where
  std::vector<JumpRange> ranges;
};

// files: the steps of every compared file. kept[p]: position p is part of the
// signature as a whole byte. codeEnds: FUNC is on (jumps in the span matter).
Exactness CheckExactness(std::span<const std::vector<CodeSweep::Step>* const> files, const std::vector<bool>& kept,
                         int32_t span, bool codeEnds);

}  // namespace decode
