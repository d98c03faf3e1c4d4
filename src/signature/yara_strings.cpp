#include "signature/yara_strings.h"

namespace signature {
namespace {

constexpr uint8_t HighNibble = 0xF0;
constexpr uint8_t LowNibble = 0x0F;
constexpr size_t BytesPerLine = 16;

uint8_t WholeNibbles(uint8_t mask) {
  uint8_t whole = 0;
  if ((mask & HighNibble) == HighNibble) whole |= HighNibble;
  if ((mask & LowNibble) == LowNibble) whole |= LowNibble;
  return whole;
}

Text HexToken(const PositionVerdict& verdict) {
  Text digits = HexByte(verdict.value);
  uint8_t whole = WholeNibbles(verdict.mask);
  if ((whole & HighNibble) == 0) digits[0] = '?';
  if ((whole & LowNibble) == 0) digits[1] = '?';
  return digits;
}

// A position the hex string can hold something of: a string may begin and end there.
bool HasFixedNibble(const PositionVerdict& verdict) { return WholeNibbles(verdict.mask) != 0; }

// The last position with a fixed nibble at or before `to`, not before `from`; -1 for none.
int32_t LastFixedAtOrBefore(const SignatureSpan& span, int32_t from, int32_t to) {
  for (int32_t offset = to; offset >= from; --offset) {
    if (HasFixedNibble(span.at(offset))) return offset;
  }
  return -1;
}

}  // namespace

YaraStrings MakeYaraStrings(const SignatureSpan& span, int32_t limit) {
  YaraStrings result;
  if (span.empty()) return result;
  for (int32_t offset = span.first; offset <= span.last; ++offset) {
    const PositionVerdict& verdict = span.at(offset);
    auto rest = static_cast<uint8_t>(verdict.mask & ~WholeNibbles(verdict.mask));
    if (rest != 0) result.bitTerms.push_back({offset, rest, static_cast<uint8_t>(verdict.value & rest)});
  }
  int32_t begin = span.first;
  while (begin <= span.last) {
    if (!HasFixedNibble(span.at(begin))) {
      ++begin;
      continue;
    }
    int32_t reach = begin + limit - 1 < span.last ? begin + limit - 1 : span.last;
    int32_t end = LastFixedAtOrBefore(span, begin, reach);
    YaraHexString string{begin, {}};
    for (int32_t offset = begin; offset <= end; ++offset) string.tokens.push_back(HexToken(span.at(offset)));
    result.strings.push_back(std::move(string));
    begin = end + 1;
  }
  return result;
}

Text FormatHexString(const YaraHexString& string, const Text& indent) {
  Text text = "{";
  for (size_t i = 0; i < string.tokens.size(); ++i) {
    if (i > 0 && i % BytesPerLine == 0) text += Text("\r\n") + indent;
    text += Text(" ") + string.tokens[i];
  }
  return text + " }";
}

}  // namespace signature
