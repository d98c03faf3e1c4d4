// I/O failures: the text of each I/O result code, and the abort that reports one.
#pragma once

#include <cstdint>

#include "support/text.h"

Text IOErrorText(int32_t code);
// "IO error: ", the code's text, " - " and the context (cut to 67), CR LF.
Text IOErrorLine(int32_t code, const Text& context);
// Returns at once for code 0; otherwise writes the line and ends the run with the code.
void IOAbort(int32_t code, const Text& context);
