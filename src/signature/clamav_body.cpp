#include "signature/clamav_body.h"

namespace signature {
namespace {

bool IsWholeByte(const PositionVerdict& verdict) { return verdict.mask == 0xFF; }
bool IsWholeNibble(uint8_t mask, uint8_t nibble) { return (mask & nibble) == nibble; }

Text BodyToken(const PositionVerdict& verdict) {
  static const char digits[] = "0123456789abcdef";
  Text token = "??";
  if (IsWholeNibble(verdict.mask, 0xF0)) token[0] = digits[verdict.value >> 4];
  if (IsWholeNibble(verdict.mask, 0x0F)) token[1] = digits[verdict.value & 0x0F];
  return token;
}

Text Gap(int32_t count) {
  Text gap;
  for (; count > ClamAvLongestGap; count -= ClamAvLongestGap) gap += Text("{") + std::to_string(ClamAvLongestGap) + "}";
  if (count >= 3) return gap + "{" + std::to_string(count) + "}";
  for (; count > 0; --count) gap += "??";
  return gap;
}

}  // namespace

Text ClamAvHex(const SignatureSpan& span) {
  Text hex;
  int32_t wildcards = 0;
  for (int32_t offset = span.first; offset <= span.last; ++offset) {
    Text token = BodyToken(span.at(offset));
    if (token == "??") {
      ++wildcards;
      continue;
    }
    hex += Gap(wildcards) + token;
    wildcards = 0;
  }
  return hex;
}

Text ClamAvRefusal(const SignatureSpan& span) {
  if (span.empty()) return "no agreeing byte";
  bool wildcard = false;
  bool pair = false;
  for (int32_t offset = span.first; offset <= span.last; ++offset) {
    if (!IsWholeByte(span.at(offset))) wildcard = true;
    if (offset > span.first && IsWholeByte(span.at(offset)) && IsWholeByte(span.at(offset - 1))) pair = true;
  }
  if (!wildcard) return span.length() >= 3 ? Text() : "fewer than 3 agreeing bytes";
  return pair ? Text() : "fewer than 2 agreeing bytes in a row";
}

bool ClamAvLosesBits(const SignatureSpan& span) {
  for (int32_t offset = span.first; offset <= span.last; ++offset) {
    uint8_t mask = span.at(offset).mask;
    if (mask == 0) continue;
    uint8_t whole = (IsWholeNibble(mask, 0xF0) ? 0xF0 : 0) | (IsWholeNibble(mask, 0x0F) ? 0x0F : 0);
    if (mask != whole) return true;
  }
  return false;
}

}  // namespace signature
