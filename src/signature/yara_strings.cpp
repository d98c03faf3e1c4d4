/*
 * Turns the span's verdicts into two forms of the signature: masked integer reads, which ReadTest
 * writes as YARA tests, and hex strings, which FormatHexString writes as tokens and jumps. Reads
 * carry the mask bit by bit, while a hex token holds whole nibbles only, so a partly fixed nibble
 * can be tested by a read but shows as ? in a string. Both makers walk the span from front to
 * back, and their pieces never overlap.
 */
#include "signature/yara_strings.h"

namespace signature {
namespace {

constexpr uint8_t HighNibble = 0xF0;
constexpr uint8_t LowNibble = 0x0F;
constexpr size_t TokensPerLine = 16;

// A nibble counts only when all four of its mask bits are set: F8h gives F0h, and 7Fh gives 0Fh.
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

// A position a hex string can hold something of: a string may begin and end there.
bool HasFixedNibble(const PositionVerdict& verdict) { return WholeNibbles(verdict.mask) != 0; }

// The last position with a fixed nibble at or before `to`, not before `from`; -1 for none.
int32_t LastFixedAtOrBefore(const SignatureSpan& span, int32_t from, int32_t to) {
  for (int32_t offset = to; offset >= from; --offset) {
    if (HasFixedNibble(span.at(offset))) return offset;
  }
  return -1;
}

// The widest read from `offset` that stays inside the span (whose last position
// every matching file holds) and does not end on two differing positions.
int ReadWidth(const SignatureSpan& span, int32_t offset) {
  auto agreesAt = [&](int32_t at) { return at <= span.last && span.at(at).agrees(); };
  // YARA has no 3-byte read, so three agreeing positions at the end of the span become a read of 2
  // and then one of 1.
  if (offset + 3 <= span.last && (agreesAt(offset + 2) || agreesAt(offset + 3))) return 4;
  return agreesAt(offset + 1) ? 2 : 1;
}

Text HexNumber(uint32_t value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  Text text = "0x";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += hex[(value >> shift) & 0x0F];
  return text;
}

Text Jump(size_t count) { return count == 1 ? Text("??") : Text("[") + std::to_string(count) + "]"; }

}  // namespace

std::vector<YaraRead> MakeYaraReads(const SignatureSpan& span) {
  std::vector<YaraRead> reads;
  if (span.empty()) return reads;
  int32_t offset = span.first;
  while (offset <= span.last) {
    if (!span.at(offset).agrees()) {
      ++offset;
      continue;
    }
    YaraRead read{offset, ReadWidth(span, offset), 0, 0};
    for (int byte = 0; byte < read.width; ++byte) {
      const PositionVerdict& verdict = span.at(offset + byte);
      read.mask |= uint32_t{verdict.mask} << (8 * byte);
      // YARA's uint16 and uint32 are little-endian, so the lowest offset fills the lowest bits:
      // 4Dh 5Ah gives 0x5A4D. Value bits outside the mask are cleared, or the masked comparison
      // could never hold.
      read.value |= uint32_t{static_cast<uint8_t>(verdict.value & verdict.mask)} << (8 * byte);
    }
    reads.push_back(read);
    offset += read.width;
  }
  return reads;
}

Text ReadTest(const YaraRead& read, const Text& position) {
  bool constant = !position.empty() && position.find_first_not_of("0123456789") == Text::npos;
  Text address = read.offset == 0 ? position : position + " + " + std::to_string(read.offset);
  // A position of digits only is added up here: 64 with offset 4 gives 68, where an expression
  // would keep its " + 4".
  if (constant) address = std::to_string(std::stoll(position) + read.offset);
  int digits = 2 * read.width;
  // Width 4 is a case of its own because shifting a 32-bit value by 32 is undefined.
  uint32_t full = read.width == 4 ? 0xFFFFFFFFu : (1u << (8 * read.width)) - 1;
  Text test = Text("uint") + std::to_string(8 * read.width) + "(" + address + ")";
  // No parentheses are needed: in YARA, unlike C, & binds tighter than ==.
  if (read.mask != full) test += " & " + HexNumber(read.mask, digits);
  return test + " == " + HexNumber(read.value, digits);
}

std::vector<YaraHexString> MakeYaraStrings(const SignatureSpan& span, int32_t limit) {
  std::vector<YaraHexString> strings;
  if (span.empty()) return strings;
  int32_t begin = span.first;
  while (begin <= span.last) {
    if (!HasFixedNibble(span.at(begin))) {
      ++begin;
      continue;
    }
    // `limit` must be at least 1; then `begin` itself qualifies as the end and the loop moves on.
    // With limit 4 and fixed positions 0, 1, 4 and 5, the first string is cut back from 3 to 1 and
    // the second covers 4 to 5.
    int32_t reach = begin + limit - 1 < span.last ? begin + limit - 1 : span.last;
    int32_t end = LastFixedAtOrBefore(span, begin, reach);
    YaraHexString string{begin, {}};
    for (int32_t offset = begin; offset <= end; ++offset) string.tokens.push_back(HexToken(span.at(offset)));
    strings.push_back(std::move(string));
    begin = end + 1;
  }
  return strings;
}

Text FormatHexString(const YaraHexString& string, const Text& indent) {
  Text text = "{";
  size_t onLine = 0;
  size_t wildcards = 0;
  auto put = [&](const Text& token) {
    if (onLine == TokensPerLine) {
      text += indent;
      onLine = 0;
    }
    text += " " + token;
    ++onLine;
  };
  for (const Text& token : string.tokens) {
    if (token == "??") {
      ++wildcards;
      continue;
    }
    if (wildcards > 0) put(Jump(wildcards));
    wildcards = 0;
    put(token);
  }
  return text + " }";
}

}  // namespace signature
