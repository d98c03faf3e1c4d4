/*
 * Turns account data into report strings, with NativeText() choosing the text converter at each
 * call.
 */
#include "report/account_text.h"

#include "output/channel.h"
#include "output/cp437.h"

namespace report {

std::string Utf8(const Text& text) {
  std::string out;
  if (NativeText()) {
    AppendMarkedCp437AsUtf8(out, text);
  } else {
    AppendCp437AsUtf8(out, text);
  }
  return out;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    // High four bits first, so 0x3C gives "3C" and 0x05 keeps its zero as "05".
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0F];
  }
  return hex;
}

}  // namespace report
