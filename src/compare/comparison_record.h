// What the comparison saw, for the JSON report: how many positions it
// compared, the runs of positions where every file agrees, and each file's
// bytes over the signature's span (the first PascalLimit positions). Kept
// only while a JSON report is wanted.
#pragma once

#include <cstdint>
#include <vector>

#include "support/range_list.h"

struct ComparisonRecord {
  bool begun = false;
  int32_t compared = 0;  // positions compared, from the start positions
  RangeList agreeing;  // offsets from the start positions where every byte of every file agrees
  std::vector<std::vector<uint8_t>> spanBytes;  // per file, in file-number order
};

// Starts the record of a comparison of `files` files.
void BeginComparisonRecord(uint8_t files);
// The `count` positions that follow the ones recorded so far: blocks[i] holds
// file i+1's bytes of them.
void RecordComparedBlock(const uint8_t* const* blocks, uint8_t files, int32_t count);

const ComparisonRecord& TheComparisonRecord();
