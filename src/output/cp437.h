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

// A name (a file name, an option's value) is the user's own text, UTF-8 on a
// system that shows UTF-8, while the texts around it are code page 437 bytes.
// Marked, each byte of the name's UTF-8 characters goes out as it is; bytes
// that are not UTF-8 are shown as code page 437 characters, like the rest.
// The mark is a control byte that no program text holds (the listing shows
// control bytes as blanks); a name's own mark byte is marked too.
constexpr char KeptByteMark = '\x01';
std::string MarkUtf8Characters(std::string_view name);

// The native text form of a text of code page 437 bytes with CR LF line ends:
// its characters in UTF-8, every CR dropped (lines end in LF); a marked byte
// goes out as it is.
void AppendCp437AsNativeText(std::string& out, std::string_view text);

// The characters of a text of code page 437 bytes in UTF-8, a marked byte as
// it is (a text of the native form, for the JSON report).
void AppendMarkedCp437AsUtf8(std::string& out, std::string_view text);

// A name in UTF-8: its UTF-8 characters as they are, any other byte as its
// code page 437 character.
std::string NameAsUtf8(std::string_view name);
