// The condition of the YARA rule: the run's kind as the program classifies
// files, the start position from the file's own headers and start options, the
// macro replayed step by step, and the signature's bytes read at the position
// reached.
#pragma once

#include "signature/signature_span.h"
#include "signature/yara_strings.h"

namespace signature {

// YARA 4.2 refuses a fifth nested loop.
constexpr int YaraLoopLimit = 4;
// The replay of the macro may take this many characters (beyond the reads of
// the signature at the end); past it the writer stops building at once and
// keeps only the jump forms the compared files took, or writes no rule.
constexpr size_t YaraConditionCap = 64 * 1024;

struct YaraCondition {
  bool possible = true;  // false: no rule; `notes` says why
  Text text;             // the condition's lines, each after 8 spaces, LF between them
  bool exact = true;
  std::vector<Text> notes;
};

// The condition that tests `reads` (made from `span`) at the start position.
YaraCondition MakeYaraCondition(const SignatureRun& run, const SignatureSpan& span, const std::vector<YaraRead>& reads);

}  // namespace signature
