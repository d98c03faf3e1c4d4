#include "signature/signature_span.h"

#include <string>

namespace signature {

SignatureSpan FindSpan(std::span<const PositionVerdict> positions) {
  return CutSpan(SignatureSpan{positions}, static_cast<int32_t>(positions.size()));
}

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
    } else {
      ++cut.partial;
    }
  }
  return cut;
}

std::vector<Text> FloorRefusal(const SignatureSpan& span, int32_t floor) {
  if (span.fixed >= floor) return {};
  return {"Rule too weak: " + std::to_string(span.fixed) + " fixed bytes, at least " + std::to_string(floor) +
              " required",
          "the files may share more code behind a jump or call at the start: a macro (/MACRO?) may lead there; "
          "/FIXED0 writes the rule anyway"};
}

}  // namespace signature
