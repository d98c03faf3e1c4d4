// The YARA rule and the ClamAV signature of a run (YARA, CLAM, RULE): the
// comparison's verdict at each position the include file covers, the rule
// files refused before anything is compared as the include file is, and the
// files written whole at the shutdown with a report line each.
#pragma once

#include <cstdint>

// True when the run writes a YARA rule or a ClamAV signature.
bool RuleFilesWanted();

// Refuses a rule file that exists (unless OVER) or is one of the compared
// files, with the include file's messages, and takes what the rules need to
// know of each compared file while all are open.
void CheckRuleFiles();

// The verdicts of `count` compared positions that follow the ones recorded so
// far: blocks[i] holds file i+1's bytes of them. Positions past PascalLimit are
// not recorded. The first call marks the comparison as begun.
void RecordVerdicts(const uint8_t* const* blocks, uint8_t files, int32_t count);

// Writes the rule files of a run whose comparison began, each whole or not at
// all, and reports what was written.
void WriteRuleFiles();
