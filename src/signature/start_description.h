// The texts that describe a run in the rule files: its start options, the
// compared files' names and start positions, and the files' line ends.
#pragma once

#include <string_view>

#include "signature/signature_run.h"

namespace signature {

// "entry point", "GOTO 100", "SETIP 3, MACRO j", "entry point, MACRO c, NONE".
Text StartDescription(const SignatureRun& run);

// "40, 133, 304".
Text StartPositions(const SignatureRun& run);

// "COM1.COM, COM2.COM": the base names.
Text FileNames(const SignatureRun& run);

// The options that shaped the signature, as typed: "/END40 /NONE /BIT".
Text OptionsText(const SignatureRun& run);

// `text` with every LF turned into `lineEnd`.
Text WithLineEnds(std::string_view text, std::string_view lineEnd);

// The macro runs only from the entry point (GOTO and END skip it).
bool MacroRuns(const SignatureRun& run);

}  // namespace signature
