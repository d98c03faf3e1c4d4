#include "signature/signature_span.h"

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
  }
  return cut;
}

}  // namespace signature
