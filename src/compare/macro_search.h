// MACRO?: the macro that makes the compared files agree most among the first
// PASLEN positions after the start, searched over the followers whose guards
// every file passes, with skips proposed at instruction boundaries of file 1.
#pragma once

#include <cstdint>
#include <optional>

#include "support/text.h"

// True when the MACRO option asks for the search ("?") and the start is not set by GOTO or END.
bool MacroSearchWanted();

struct MacroSearchResult {
  Text text;          // the best macro; empty when none beats the empty macro
  int32_t agreeing = 0;
  int32_t positions = 0;
  int32_t tried = 0;  // candidates scored, the empty macro included
};

// Searches from every file's StartPosition and CurrentRVA (the start without a
// macro) and reports the result; the files' positions are left to the caller.
MacroSearchResult SearchMacro();
