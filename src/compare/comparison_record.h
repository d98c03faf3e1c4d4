// What the comparison saw, for the JSON report and the page: how many
// positions it compared, the runs of positions where every file agrees, each
// file's bytes over the signature's span (the first PascalLimit positions),
// file 1's instructions there (ASM) and where the code ended (FUNC). Kept only
// while one of them is wanted.
#pragma once

#include <cstdint>
#include <vector>

#include "support/range_list.h"
#include "support/text.h"

struct ComparisonRecord {
  bool begun = false;
  int32_t compared = 0;  // positions compared, from the start positions
  RangeList agreeing;  // offsets from the start positions where every byte of every file agrees
  std::vector<std::vector<uint8_t>> spanBytes;  // per file, in file-number order
  // ASM: per position of the span, the instruction of file 1 that begins
  // there as the listing shows it; empty where none begins.
  std::vector<Text> instructions;
  int32_t codeEnd = -1;  // FUNC: the first position after the end of the code; -1: the code did not end
};

// Starts the record of a comparison of `files` files.
void BeginComparisonRecord(uint8_t files);
// The `count` positions that follow the ones recorded so far: blocks[i] holds
// file i+1's bytes of them.
void RecordComparedBlock(const uint8_t* const* blocks, uint8_t files, int32_t count);

// ASM: the instruction text at the next position of the span.
void RecordInstruction(int32_t offset, const Text& text);
// FUNC: the comparison ended with the code, before `offset`.
void RecordCodeEnd(int32_t offset);

const ComparisonRecord& TheComparisonRecord();
