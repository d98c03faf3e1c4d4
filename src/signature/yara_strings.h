// The YARA strings of a signature: hex strings with "??" (and nibble
// wildcards in BIT mode) plus the agreeing bits that no hex nibble can hold.
#pragma once

#include <vector>

#include "signature/signature_span.h"

namespace signature {

// YARA 4.2 silently never matches a hex string with wildcards that spans more
// than 4096 bytes, so longer signatures are cut into anchored pieces.
constexpr int32_t YaraStringLimit = 4096;

struct YaraHexString {
  int32_t offset = 0;         // from the start position
  std::vector<Text> tokens;   // one per byte: "4D", "4?", "?D" or "??"
};

// Agreeing bits of one position that do not fill a whole nibble.
struct YaraBitTerm {
  int32_t offset = 0;
  uint8_t mask = 0;
  uint8_t value = 0;
};

struct YaraStrings {
  std::vector<YaraHexString> strings;  // each begins and ends with a byte that has a fixed nibble
  std::vector<YaraBitTerm> bitTerms;
};

YaraStrings MakeYaraStrings(const SignatureSpan& span, int32_t limit = YaraStringLimit);

// "{ 4D 5A ?? ... }", 16 bytes a line, later lines after `indent`.
Text FormatHexString(const YaraHexString& string, const Text& indent);

}  // namespace signature
