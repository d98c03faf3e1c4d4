// The comparison: all files read side by side from their start positions,
// position by position, with the listing and the hand-over to the include file.
#pragma once

#include <cstdint>

struct ComparisonCounts {
  int32_t TotalBytes = 0;  // positions to compare: the shortest remainder, STOPB at most
  int32_t EqualCount = 0;
  int32_t MismatchCount = 0;
  int32_t HitCount = 0;
  int32_t BitEqualCount = 0;
  int32_t FirstEqualOffset = -1;  // -1 while no position agreed
};

// The counts of the current run's comparison.
const ComparisonCounts& Counts();

void AnnounceTotal();
void CompareFiles();
