#include "output/cp437.h"

#include <array>

namespace {

// 7Fh is the house glyph of the console font, not a control character.
constexpr char32_t HouseGlyph = 0x2302;

constexpr std::array<char16_t, 128> UpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// Every character of the table lies below 10000h: two or three UTF-8 bytes.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The UTF-8 sequence of every byte, made once: a text is converted by copying
// its runs of ASCII whole and looking the other bytes up, with no conversion
// of a character at a time.
struct Utf8Sequence {
  char bytes[3];
  uint8_t length;
};

struct Utf8Table {
  std::array<Utf8Sequence, 256> sequence{};
  Utf8Table() {
    for (int byte = 0; byte < 256; ++byte) {
      std::string utf8;
      AppendUtf8(utf8, Cp437CodePoint(static_cast<uint8_t>(byte)));
      Utf8Sequence& entry = sequence[static_cast<size_t>(byte)];
      entry.length = static_cast<uint8_t>(utf8.size());
      utf8.copy(entry.bytes, utf8.size());
    }
  }
};

const Utf8Table& TheUtf8Table() {
  static const Utf8Table table;
  return table;
}

// True for a byte that goes out as it is: ASCII other than the house glyph,
// the CR that the native form drops and the mark of a kept byte.
bool CopiedAsIs(char c, bool dropCR) {
  auto byte = static_cast<uint8_t>(c);
  return byte < 0x7F && c != KeptByteMark && (c != '\r' || !dropCR);
}

// Appends the text: runs of bytes copied as they are, every other byte
// through the table, or as it is after a mark when marks are honoured.
void AppendConverted(std::string& out, std::string_view text, bool marks, bool dropCR) {
  const Utf8Table& table = TheUtf8Table();
  out.reserve(out.size() + text.size() + text.size() / 4);
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    const char* run = at;
    while (at < end && CopiedAsIs(*at, dropCR)) ++at;
    out.append(run, static_cast<size_t>(at - run));
    if (at == end) break;
    char c = *at++;
    if (c == KeptByteMark && marks) {
      if (at < end) out += *at++;
    } else if (c != '\r' || !dropCR) {
      const Utf8Sequence& entry = table.sequence[static_cast<uint8_t>(c)];
      out.append(entry.bytes, entry.length);
    }
  }
}

// The length of the UTF-8 character of more than one byte at the start of
// text (shortest form, no surrogate, at most 10FFFFh), or 0.
size_t Utf8CharacterLength(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  auto follows = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  uint8_t lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return follows(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!follows(1) || !follows(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!follows(1) || !follows(2) || !follows(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // past 10FFFFh
    return 4;
  }
  return 0;
}

}  // namespace

std::string MarkUtf8Characters(std::string_view name) {
  std::string marked;
  for (size_t i = 0; i < name.size();) {
    size_t length = static_cast<uint8_t>(name[i]) >= 0x80 ? Utf8CharacterLength(name.substr(i)) : 0;
    if (length == 0) {
      if (name[i] == KeptByteMark) marked += KeptByteMark;
      marked += name[i++];
      continue;
    }
    for (size_t end = i + length; i < end; ++i) {
      marked += KeptByteMark;
      marked += name[i];
    }
  }
  return marked;
}

char32_t Cp437CodePoint(uint8_t byte) {
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return HouseGlyph;
  return UpperHalf[byte - 0x80];
}

void AppendCp437AsUtf8(std::string& out, std::string_view text) { AppendConverted(out, text, false, false); }

void AppendCp437AsNativeText(std::string& out, std::string_view text) { AppendConverted(out, text, true, true); }

void AppendMarkedCp437AsUtf8(std::string& out, std::string_view text) { AppendConverted(out, text, true, false); }

std::string NameAsUtf8(std::string_view name) {
  std::string out;
  AppendMarkedCp437AsUtf8(out, MarkUtf8Characters(name));
  return out;
}
