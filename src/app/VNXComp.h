// The comparison: all files read side by side from their start positions,
// position by position, with the listing and the hand-over to the include file.
#pragma once

#include <cstdint>

extern int32_t TotalBytes;
extern int32_t EqualCount;
extern int32_t MismatchCount;
extern int32_t HitCount;
extern int32_t BitEqualCount;
extern int32_t FirstEqualOffset;

void AnnounceTotal();
void CompareFiles();
void ResetComparison();
