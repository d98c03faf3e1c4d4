// The texts that describe a run in the rule files: its start options and the
// compared files' start positions.
#pragma once

#include "signature/signature_run.h"

namespace signature {

// "entry point", "GOTO 100", "SETIP 3, MACRO j", "entry point, MACRO c, NONE".
Text StartDescription(const SignatureRun& run);

// "40, 133, 304".
Text StartPositions(const SignatureRun& run);

// "COM1.COM, COM2.COM".
Text FileNames(const SignatureRun& run);

// The macro runs only from the entry point (GOTO and END skip it).
bool MacroRuns(const SignatureRun& run);

}  // namespace signature
