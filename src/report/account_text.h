// The account's texts as the report files show them: code page 437 bytes as
// UTF-8 characters, bytes as hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/text.h"

namespace report {

// A text of code page 437 bytes (names marked in the native form) in UTF-8.
std::string Utf8(const Text& text);

// Two upper-case hexadecimal digits per byte, as the listing writes them.
std::string HexBytes(const std::vector<uint8_t>& bytes);

}  // namespace report
