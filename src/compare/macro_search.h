// MACRO?: the macro after which the compared files agree most among the first
// PASLEN positions, counted as the signature will count them (with OPER and
// FUNC: only the fixed positions that remain after them). Searched over skips
// at instruction boundaries of file 1, alone or followed by a letter that
// reads every file's instruction whole in its mode. With CLEAN, a walk whose
// rule matches a file of the clean set ranks below every walk whose rule matches none.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/text.h"

// True when the MACRO option asks for the search ("?") and the start is not set by GOTO or END.
bool MacroSearchWanted();

struct MacroSearchResult {
  Text text;          // the best macro; empty when none beats the empty macro
  int32_t score = 0;
  int32_t positions = 0;
  int32_t tried = 0;  // candidates scored, the empty macro included
  Text scoreText;     // "N of M positions agree" (or "fixed", with OPER or FUNC)
  struct Candidate {
    Text text;       // empty: no macro
    Text scoreText;
  };
  std::vector<Candidate> best;  // the best candidates kept, best first
};

// Searches from every file's StartPosition and CurrentRVA (the start without a
// macro) and reports the result; the files' positions are left to the caller.
MacroSearchResult SearchMacro();
// What the run's search found, for the page; none when the run searched for no macro.
const std::optional<MacroSearchResult>& MacroSearchOfRun();
