// Text and number conversions used by every other unit.
//
// Texts are byte strings of code page 437 characters (std::string); the program's
// texts hold at most 255 characters and longer results are cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using Text = std::string;

constexpr size_t MaxTextLength = 255;

// Cuts a text to its first `limit` characters.
Text CutText(std::string_view text, size_t limit = MaxTextLength);

// Joins the pieces in order and cuts the result to 255 characters, the way
// the program builds every message.
template <typename... Pieces>
Text cat(const Pieces&... pieces) {
  Text joined;
  (joined.append(std::string_view(pieces)), ...);
  if (joined.size() > MaxTextLength) joined.resize(MaxTextLength);
  return joined;
}

// The number of single-character insertions, deletions, substitutions and
// swaps of neighbours that turn one text into the other.
size_t EditDistance(std::string_view a, std::string_view b);

// The program's arithmetic is signed 32-bit and wraps as two's complement.
// These go through unsigned types so that no signed overflow can happen.
constexpr int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t wrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// Formatting.
Text HexByte(uint8_t value);
Text HexWord(uint32_t value);  // the low 16 bits
Text HexLong(uint32_t value);
Text IntToText(int32_t value);
Text IntToTextW(int32_t value, uint16_t width);

// Parsing and character classes.
int32_t ReadNumber(std::string_view text);
int32_t TextToInt(std::string_view text);
bool IsSpace(char c);
bool IsDigit(char c);

// Text handling.
char LastChar(std::string_view text);
Text UpperText(std::string_view text);
Text TrimText(std::string_view text);
Text TextBefore(std::string_view text, char c);
Text TextAfter(std::string_view text, char c);
Text DirOfPath(std::string_view path);
size_t CharPos(char c, std::string_view text);  // 1-based; 0 when absent
Text ReplaceFirst(std::string_view text, std::string_view find, std::string_view replacement);

// A name as it may go to a terminal or into a text file: each control byte
// (00h-1Fh, 7Fh) becomes visible text: "\n", "\r", "\t", otherwise a backslash
// and three octal digits ("\033" for ESC). With `c1`, the UTF-8 characters of
// the C1 controls (U+0080-U+009F) too, each of their two bytes so ("\302\233").
Text WithVisibleControls(std::string_view text, bool c1);

// The smaller of two numbers by signed comparison.
constexpr int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }
