// The part of the compared positions that a signature covers: from the first
// agreeing position through the last one. Leading differing positions move the
// anchor, trailing ones are dropped.
#pragma once

#include <span>
#include <vector>

#include "signature/signature_run.h"

namespace signature {

struct SignatureSpan {
  std::span<const PositionVerdict> positions;  // all compared positions from the start
  int32_t first = 0;                           // offset of the first agreeing position
  int32_t last = -1;                           // offset of the last agreeing one; -1: none agrees
  int32_t agreeing = 0;                        // agreeing positions from first through last
  int32_t fixed = 0;                           // of them, positions whose every bit is tested
  // The fixed positions as evidence: a run of neighbours that all test one
  // byte value (padding, a slide of NOPs) counts once.
  int32_t fixedCounted = 0;
  int32_t partial = 0;                         // of them, positions where only some bits are tested (BIT)

  bool empty() const { return last < first; }
  int32_t length() const { return empty() ? 0 : last - first + 1; }
  const PositionVerdict& at(int32_t offset) const { return positions[static_cast<size_t>(offset)]; }
};

SignatureSpan FindSpan(std::span<const PositionVerdict> positions);

// The same positions ending at `end` (exclusive), trimmed again.
SignatureSpan CutSpan(const SignatureSpan& span, int32_t end);

// Why a signature over the span is too weak to be written: fewer counted fixed
// bytes than the floor (0: no floor). Empty when it is strong enough; otherwise
// the reason and a hint, as report notes.
std::vector<Text> FloorRefusal(const SignatureSpan& span, int32_t floor);

// The fixed bytes as the report states them ("13 fixed byte(s)"), with what
// they count as where runs of one value count once.
Text FixedBytesText(int32_t fixed, int32_t counted);

}  // namespace signature
