// The characters of code page 437, for a terminal that shows UTF-8: the
// program's output bytes 7Fh to FFh are the console glyphs of that code page
// (bullet, box lines, the listing's character column), which such a terminal
// would otherwise show as invalid text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point of a code page 437 byte from 7Fh up; bytes below 7Fh
// are their own code point.
char32_t Cp437CodePoint(uint8_t byte);

// Appends the text to out with every byte from 7Fh up as its character in UTF-8.
void AppendCp437AsUtf8(std::string& out, std::string_view text);

// The native text form of a text of code page 437 bytes with CR LF line ends:
// its characters in UTF-8, every CR dropped (lines end in LF).
void AppendCp437AsNativeText(std::string& out, std::string_view text);
