// Splitting a byte stream into lines, shared by the platform layers: a line
// ends at LF, and a CR before the LF (or before the end of input) is dropped.
#pragma once

#include <string>

namespace platform {

// Reads bytes through readByte (true and the byte, or false at the end of
// input) into line; false when the input had ended before any byte.
template <typename ReadByte>
bool ReadLineFrom(ReadByte readByte, std::string& line) {
  line.clear();
  bool any = false;
  char c;
  while (readByte(c)) {
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

}  // namespace platform
