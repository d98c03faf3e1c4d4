/*
 * Converts numbers to text and back, and takes apart, compares and escapes texts, byte by byte
 * with ASCII rules and no locale. The functions take views, return new strings and share no
 * changing state. Parsing reports no error: it gives the value read up to the first character that
 * does not fit.
 */
#include "support/text.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Text CutText(std::string_view text, size_t limit) {
  return Text(text.substr(0, limit));
}

Text HexByte(uint8_t value) {
  return Text{HexDigits[value >> 4], HexDigits[value & 0x0F]};
}

Text HexWord(uint32_t value) {
  return HexByte(static_cast<uint8_t>(value >> 8)) + HexByte(static_cast<uint8_t>(value));
}

// HexWord uses only the low 16 bits, so the lower half needs no mask: 0x12345678 gives "1234" and
// "5678".
Text HexLong(uint32_t value) { return HexWord(value >> 16) + HexWord(value); }

Text IntToText(int32_t value) {
  // Work on the magnitude as unsigned so that -2147483648 needs no special case.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Filled from the end, since the digits come out lowest first; the longest result,
  // "-2147483648", takes 11 characters.
  char digits[12];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  return Text(digits + at, sizeof digits - at);
}

Text IntToTextW(int32_t value, uint16_t width) {
  Text digits = IntToText(value);
  size_t field = width > MaxTextLength ? MaxTextLength : width;
  // Pads on the left only; a number wider than the field keeps all its digits.
  if (digits.size() < field) digits.insert(0, field - digits.size(), ' ');
  return CutText(digits, 12);
}

int32_t ReadNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;

  bool negative = false;
  bool signGiven = false;
  bool hex = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    signGiven = true;
    ++at;
  }
  // A sign rules out a hex prefix: "-$10" stops at the '$' and gives 0.
  if (!signGiven && at < text.size()) {
    if (text[at] == '$' || text[at] == 'x' || text[at] == 'X') {
      hex = true;
      ++at;
    } else if (text[at] == '0' && at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
      hex = true;
      at += 2;
    }
  }

  uint32_t value = 0;
  bool anyDigit = false;
  bool complete = true;
  for (; at < text.size(); ++at) {
    int digit = hex ? HexDigitValue(text[at]) : (IsDigit(text[at]) ? text[at] - '0' : -1);
    // Tested before multiplying, so that value cannot overflow 32 bits: 214748364 may still take a
    // digit (at most 2147483649), while 99999999999 stops at 999999999.
    if (digit < 0 || (hex ? value > 0x0FFFFFFFu : value > 214748364u)) {
      complete = false;
      break;
    }
    value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
    anyDigit = true;
  }
  // A number that was not read to the end, or had no digit, drops its sign.
  if (!complete || !anyDigit) return static_cast<int32_t>(value);
  return negative ? static_cast<int32_t>(0u - value) : static_cast<int32_t>(value);
}

// Leading spaces count towards the 12 characters.
int32_t TextToInt(std::string_view text) { return ReadNumber(text.substr(0, 12)); }

bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char LastChar(std::string_view text) { return text.empty() ? '\0' : text.back(); }

Text UpperText(std::string_view text) {
  Text upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

Text TrimText(std::string_view text) {
  size_t front = 0;
  while (front < text.size() && IsSpace(text[front])) ++front;
  if (front == text.size()) return Text();
  size_t back = text.size();
  while (back > front && IsSpace(text[back - 1])) --back;
  return Text(text.substr(front, back - front));
}

// Without the separator the whole text counts as before it, and TextAfter gives an empty text.
Text TextBefore(std::string_view text, char c) {
  size_t at = text.find(c);
  return Text(at == std::string_view::npos ? text : text.substr(0, at));
}

Text TextAfter(std::string_view text, char c) {
  size_t at = text.find(c);
  return at == std::string_view::npos ? Text() : Text(text.substr(at + 1));
}

// Keeps the final backslash, so a file name can be appended directly; a forward slash does not
// separate here.
Text DirOfPath(std::string_view path) {
  size_t at = path.rfind('\\');
  return at == std::string_view::npos ? Text() : Text(path.substr(0, at + 1));
}

size_t CharPos(char c, std::string_view text) {
  size_t at = text.find(c);
  return at == std::string_view::npos ? 0 : at + 1;
}

Text ReplaceFirst(std::string_view text, std::string_view find, std::string_view replacement) {
  // An empty search text would be found at 0, so it is treated as absent.
  size_t at = find.empty() ? std::string_view::npos : text.find(find);
  if (at == std::string_view::npos) return Text(text);
  Text result(text.substr(0, at));
  result.append(replacement);
  result.append(text.substr(at + find.size()));
  return CutText(result);
}

// Row i holds the cost of turning the first i characters of a into each beginning of b; row 0 is
// all insertions.
size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table suffice: a swap looks two rows back.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      // Crosswise equal neighbours count as one edit on top of the row two back: "ab" to "ba"
      // costs 1, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows without copying: the finished row becomes previous, and the oldest is
    // overwritten next. The result is therefore in previous, also when a is empty.
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

namespace {

void AppendOctalEscape(Text& out, uint8_t byte) {
  out += '\\';
  // Splits the byte into 2, 3 and 3 bits: 0x1B gives 0, 3, 3, so "\033".
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

Text WithVisibleControls(std::string_view text, bool c1) {
  Text shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<uint8_t>(text[i]);
    // Both bytes are checked, because C2 also leads printable characters: C2 A9 passes unchanged.
    // The second byte is consumed together with the first.
    bool c1Lead = c1 && byte == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
                  static_cast<uint8_t>(text[i + 1]) <= 0x9F;
    if (c1Lead) {
      AppendOctalEscape(shown, byte);
      AppendOctalEscape(shown, static_cast<uint8_t>(text[++i]));
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendOctalEscape(shown, byte);
    } else {
      shown += text[i];
    }
  }
  return shown;
}
