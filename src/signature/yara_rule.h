// The YARA rule file of a run: header comments, meta data, the hex strings and
// the exact condition.
#pragma once

#include "signature/signature_run.h"

namespace signature {

// The whole rule file, or no text and the reason in the report. The rule's
// name is YaraIdentifier(run.ruleName).
RuleText WriteYaraRule(const SignatureRun& run);

// A YARA text string's contents: \" and \\ escaped, bytes outside 20h-7Eh as \xNN.
Text YaraQuoted(std::string_view text);

}  // namespace signature
