// The YARA rule and the ClamAV signature of a run (YARA, CLAM, RULE): the
// comparison's verdict at each position the include file covers, the rule
// files refused before anything is compared as the include file is, and the
// files written whole at the shutdown with a report line each.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "signature/clamav_signature.h"

#include "signature/signature_run.h"
#include "support/text.h"

// True when the run writes a YARA rule or a ClamAV signature.
bool RuleFilesWanted();
// True when the run keeps the record these writers read: for a rule file, or
// for the JSON report or the page, which give the same account of the run.
bool RunRecordKept();

// Refuses a rule file that exists (unless OVER) or is one of the compared
// files, with the include file's messages, and takes what the rules need to
// know of each compared file while all are open.
void CheckRuleFiles();

// The verdicts of `count` compared positions that follow the ones recorded so
// far: blocks[i] holds file i+1's bytes of them. Positions past PascalLimit are
// not recorded. The first call marks the comparison as begun. released[k]
// (OPER) marks a position the comparison treats as differing whatever the bytes;
// nullptr for none.
void RecordVerdicts(const uint8_t* const* blocks, uint8_t files, int32_t count, const uint8_t* released = nullptr);

// OPER, FUNC: whether the signature is exact for files that decode as the
// compared ones, why not, and the jump distances the rule must test.
void RecordDecodeFindings(bool exact, const std::vector<Text>& notes, const std::vector<signature::JumpRange>& ranges);

// Writes the rule files of a run whose comparison began, each whole or not at
// all, and reports what was written.
void WriteRuleFiles();

// The run's kind, start, macro and modes as the settings give them, without
// the comparison's verdicts or files: what a rule built from other positions
// (a candidate of the macro search) would replay.
signature::SignatureRun SettingsRun();

// The clean set's say over the run's signatures, asked once they are built and
// before any is written: the reasons not to write the YARA rule and the ClamAV
// signature (empty: write it). `clamav` is how ClamAV would read the signature,
// nullptr when none is to be written.
struct CleanObjections {
  std::vector<Text> yara;
  std::vector<Text> clamav;
};
using CleanCheck =
    std::function<CleanObjections(const signature::SignatureRun& run, const signature::ClamAvReading* clamav)>;
void SetCleanCheck(CleanCheck check);

// The run as the writers read it, once WriteRuleFiles described it (the
// comparison began); nullptr before.
const signature::SignatureRun* DescribedRun();

// What the writer of each rule file reported, in the order they were written.
struct RuleFileOutcome {
  uint8_t option;  // idYARA or idCLAM
  Text name;       // as typed
  signature::RuleReport report;
  Text text;  // the file as written; empty when it was not
};
const std::vector<RuleFileOutcome>& RuleFileOutcomes();
