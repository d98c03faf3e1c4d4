// A reader of line-oriented key files with comments and section headers.
#pragma once

#include <cstdint>
#include <string>

#include "files/XDOS.h"
#include "support/XString.h"

struct TIniText {
  xdos::FileHandle file = xdos::NoHandle;
  uint16_t lineNumber = 0;
  std::string pending;  // bytes read ahead of the current line
  bool atEnd = false;
};

bool IniOpen(TIniText& ini, const std::string& name);
void IniClose(TIniText& ini);
bool IniReadEntry(TIniText& ini, Text& key, size_t maxKey, Text& value);
[[noreturn]] void IniError(TIniText& ini, const Text& message);
