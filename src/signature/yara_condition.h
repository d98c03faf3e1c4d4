// The condition of the YARA rule: the run's kind as the program classifies
// files, the start position from the file's own headers and start options, the
// macro replayed step by step, and the signature at the position reached.
#pragma once

#include "signature/signature_span.h"
#include "signature/yara_strings.h"

namespace signature {

// YARA 4.2 refuses a fifth nested loop.
constexpr int YaraLoopLimit = 4;
// Beyond this many characters a condition keeps only the jump forms that the
// compared files took.
constexpr size_t YaraConditionCap = 64 * 1024;

enum class PeEntryForm : uint8_t {
  Module,   // pe.entry_point and pe.rva_to_offset
  Headers,  // the section table read the way the program reads it
};

struct YaraCondition {
  bool possible = true;  // false: no file can reach a start of this kind; `notes` says why
  Text text;             // the condition's lines, each after 8 spaces, CR LF between them
  bool usesPeModule = false;
  bool exact = true;
  std::vector<Text> notes;
};

// The condition that anchors `strings` (made from `span`) at the start position.
YaraCondition MakeYaraCondition(const SignatureRun& run, const SignatureSpan& span, const YaraStrings& strings,
                                PeEntryForm peForm);

}  // namespace signature
