// A reader of line-oriented key files with comments and section headers.
//
// Lines end in CR LF, LF or CR; a line counts up to 255 characters and the rest
// of it is skipped. A Ctrl-Z ends the file wherever it stands. ";" starts a
// comment; a line holding "[" and "]" is a section header, which ends the reading.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "support/text.h"

struct IniText {
  platform::FileHandle file = platform::NoHandle;
  uint16_t lineNumber = 0;  // lines read so far; what error messages report

  // Read-ahead of the file.
  std::array<char, 4096> buffer{};
  size_t count = 0;
  size_t at = 0;
  bool atEnd = false;  // the file's end or a Ctrl-Z was reached

  IniText() = default;
  IniText(const IniText&) = delete;
  IniText& operator=(const IniText&) = delete;
  // A run that ends while the file is open still closes it.
  ~IniText();
};

// True when the file opened for reading; the line number starts at 0.
bool IniOpen(IniText& ini, const std::string& name);
void IniClose(IniText& ini);
// The next entry, name upper-cased and trimmed and cut to maxKey, value (after
// "=") trimmed in its own case; false at the end of the file or at a section header.
bool IniReadEntry(IniText& ini, Text& key, size_t maxKey, Text& value);
// Writes the message with the line number to standard output, past the channel,
// and ends the run with exit code 1.
[[noreturn]] void IniError(IniText& ini, const Text& message);
