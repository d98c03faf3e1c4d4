// The signature's bytes in a YARA rule. The condition fixes the start
// position, so the bytes are tested there by integer reads: exact on every
// file, never a searched string (no "slow down scanning" warning, no limit of
// matches per string). The same bytes as YARA hex strings, with [n] jumps,
// stand in a comment for the reader.
#pragma once

#include <vector>

#include "signature/signature_span.h"

namespace signature {

// YARA 4.2 silently never matches a hex string with wildcards that spans more
// than 4096 bytes, so the shown strings are cut into anchored pieces.
constexpr int32_t YaraStringLimit = 4096;

// One integer read of 1, 2 or 4 bytes at `offset` from the start position:
// the bits in `mask` must equal `value`.
struct YaraRead {
  int32_t offset = 0;
  int width = 1;
  uint32_t mask = 0;
  uint32_t value = 0;
};

// The reads that cover every agreeing bit of the span, each starting and
// ending on a position with agreeing bits and never reaching past the span.
std::vector<YaraRead> MakeYaraReads(const SignatureSpan& span);

// "uint32(p + 4) == 0x0201CDB4", "uint8(p) & 0xF0 == 0x40".
Text ReadTest(const YaraRead& read, const Text& position);

struct YaraHexString {
  int32_t offset = 0;        // from the start position
  std::vector<Text> tokens;  // one per byte: "4D", "4?", "?D" or "??"
};

// Hex strings over the span, each beginning and ending with a byte that has a
// fixed nibble and spanning at most `limit` bytes.
std::vector<YaraHexString> MakeYaraStrings(const SignatureSpan& span, int32_t limit = YaraStringLimit);

// "{ 4D 5A [2] 90 ... }": runs of two or more wildcards as jumps, 16 tokens a
// line, later lines after `indent` (which ends each line first).
Text FormatHexString(const YaraHexString& string, const Text& indent);

}  // namespace signature
