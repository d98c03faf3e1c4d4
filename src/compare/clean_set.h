// CLEAN: a set of files that a written signature must not match. Named by a
// folder (walked whole, links never followed) or a mask; every file is decided
// as the program would decide it as a compared file, on every core, reading
// only the bytes the decision needs. The files are never opened for writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/clean_verdict.h"
#include "support/text.h"

// What the clean set held, for the reports.
struct CleanSetAccount {
  Text name;                // the folder or mask as typed
  int64_t checked = 0;      // files of the run's kind, decided
  int64_t otherKind = 0;
  int64_t empty = 0;
  int64_t unreadable = 0;   // a file that did not open or read, a folder that did not list
  int64_t links = 0;        // symbolic links, not followed
  int64_t special = 0;      // devices, pipes, sockets: not opened
  std::vector<Text> comparedFiles;  // compared files found in the set: skipped
  std::vector<Text> matched;        // the program's verdict finds the signature there
  bool clamavTried = false;
  std::vector<Text> clamavMatched;  // the ClamAV signature as ClamAV would read it matches
};

// While the compared files are open: notes them, so that the set skips them,
// and makes the rule files wait for the clean set's verdict. Does nothing without CLEAN.
void PrepareCleanSet();

// The account of the run's clean set; nullptr when none was checked.
const CleanSetAccount* CleanSetResult();

// MACRO? with CLEAN: for each rule, whether some file of the clean set matches
// it. One walk of the set for them all.
std::vector<bool> CleanSetMatches(const std::vector<clean::CleanRule>& rules);
