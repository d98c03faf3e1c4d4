#include "signature/clamav_body.h"

#include <algorithm>
#include <vector>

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

// One position that is not a whole wildcard, with the wildcards before it.
struct Piece {
  int32_t gap = 0;
  Text token;
  bool whole = false;  // every bit agrees
};

std::vector<Piece> Pieces(const SignatureSpan& span) {
  std::vector<Piece> pieces;
  int32_t wildcards = 0;
  for (int32_t offset = span.first; offset <= span.last; ++offset) {
    Text token = BodyToken(span.at(offset));
    if (token == "??") {
      ++wildcards;
      continue;
    }
    pieces.push_back({wildcards, token, IsWholeByte(span.at(offset))});
    wildcards = 0;
  }
  return pieces;
}

// Two whole bytes in a row among pieces [from, to): what ClamAV needs in every part of a split pattern.
bool HasPair(const std::vector<Piece>& pieces, size_t from, size_t to) {
  for (size_t k = from + 1; k < to; ++k) {
    if (pieces[k].gap == 0 && pieces[k].whole && pieces[k - 1].whole) return true;
  }
  return false;
}

// The gaps that split the pattern: each of ClamAvLongestGap + 1 or more, as long
// as every part between them keeps a pair of whole bytes; the others are merged.
std::vector<bool> SplittingGaps(const std::vector<Piece>& pieces) {
  std::vector<bool> splits(pieces.size(), false);
  size_t partStart = 0;
  size_t lastSplit = 0;
  for (size_t k = 1; k < pieces.size(); ++k) {
    if (pieces[k].gap <= ClamAvLongestGap || !HasPair(pieces, partStart, k)) continue;
    splits[k] = true;
    lastSplit = k;
    partStart = k;
  }
  if (lastSplit > 0 && !HasPair(pieces, partStart, pieces.size())) splits[lastSplit] = false;
  return splits;
}

Text Wildcards(int32_t count) {
  Text text;
  for (; count > 0; --count) text += "??";
  return text;
}

}  // namespace

Text ClamAvHex(const SignatureSpan& span) {
  std::vector<Piece> pieces = Pieces(span);
  std::vector<bool> splits = SplittingGaps(pieces);
  // Once a pattern is split, ClamAV splits it at every {n}: the short gaps then stay "??" runs.
  bool split = std::find(splits.begin(), splits.end(), true) != splits.end();
  Text hex;
  for (size_t k = 0; k < pieces.size(); ++k) {
    int32_t gap = pieces[k].gap;
    bool jump = splits[k] || (!split && gap >= 3 && gap <= ClamAvLongestGap);
    if (jump) {
      hex += '{';
      hex += std::to_string(gap);
      hex += '}';
    } else {
      hex += Wildcards(gap);
    }
    hex += pieces[k].token;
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
