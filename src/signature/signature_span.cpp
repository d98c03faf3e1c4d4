/*
 * Measures which compared positions a signature can use and decides whether they are evidence
 * enough. FindSpan is CutSpan over the full length, so both count alike, and FloorRefusal judges
 * the resulting counts. A span only views the verdicts, so the run's vector must outlive it.
 */
#include "signature/signature_span.h"

#include <string>

namespace signature {

SignatureSpan FindSpan(std::span<const PositionVerdict> positions) {
  return CutSpan(SignatureSpan{positions}, static_cast<int32_t>(positions.size()));
}

// Recounts from offset 0 instead of adjusting the old totals; `end` must not exceed the number of
// positions, as at() does not check.
SignatureSpan CutSpan(const SignatureSpan& span, int32_t end) {
  SignatureSpan cut{span.positions};
  cut.last = -1;
  bool seen = false;
  for (int32_t offset = 0; offset < end; ++offset) {
    if (!span.at(offset).agrees()) continue;
    if (!seen) cut.first = offset;
    seen = true;
    cut.last = offset;
    ++cut.agreeing;
    if (span.at(offset).mask == 0xFF) {
      ++cut.fixed;
      // Values 90h 90h 90h 55h, all with mask FFh, give fixed 4 but fixedCounted 2.
      bool repeats = offset > 0 && span.at(offset - 1).mask == 0xFF && span.at(offset - 1).value == span.at(offset).value;
      if (!repeats) ++cut.fixedCounted;
    } else {
      ++cut.partial;
    }
  }
  return cut;
}

Text FixedBytesText(int32_t fixed, int32_t counted) {
  Text text = std::to_string(fixed) + " fixed byte(s)";
  if (counted == fixed) return text;
  if (counted == 1) return text + ", one value: counts as 1";
  return text + ", runs of one value counted once: counts as " + std::to_string(counted);
}

std::vector<Text> FloorRefusal(const SignatureSpan& span, int32_t floor) {
  // A floor of 0 always passes, since the count is never negative.
  if (span.fixedCounted >= floor) return {};
  Text counted = span.fixedCounted == span.fixed ? Text() : " (" + FixedBytesText(span.fixed, span.fixedCounted) + ")";
  return {"Rule too weak: " + std::to_string(span.fixedCounted) + " fixed bytes, at least " + std::to_string(floor) +
              " required" + counted,
          "the files may share more code behind a jump or call at the start: a macro (/MACRO?) may lead there; "
          "/FIXED0 writes the rule anyway"};
}

}  // namespace signature
