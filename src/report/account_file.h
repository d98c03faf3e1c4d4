// The files written from the run's account (the JSON report, the page): named
// on the command line only, checked before the comparison as the other written
// files are, and written whole at the very end of every run, aborts included,
// with the run's exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "options/settings.h"
#include "report/run_account.h"
#include "support/text.h"

namespace report {

// What sets one account file apart from the others.
struct AccountFileKind {
  uint8_t option;            // idJSON, idPAGE
  const char* role;          // in refusals: "The output file x is the JSON file."
  Text Settings::*name;      // where the run keeps its name, as typed
  bool stdoutAllowed;        // "-" sends it to standard output, which then holds nothing else
  // Hands the file's text to `write`, piece by piece where it is long.
  void (*text)(const RunAccount& account, const std::function<void(std::string_view)>& write);
};

// Right after the switches are set, before any option is checked: the file,
// when its option names one, is written however the run ends from now on.
// Keeps the message lines for it, and "-" takes standard output for it.
void TakeAccountFile(const AccountFileKind& kind, const Text& version);
bool AccountFileWanted(uint8_t option);
// True when some account file is to be written.
bool AnyAccountFileWanted();

// With the compared files open, before anything is compared: refuses a file
// that exists (unless OVER), cannot take a file (a directory: access denied),
// is one of the compared files or a file the run writes otherwise, then
// creates it (its temporary, or the device it names), so that a name that
// cannot be created (no such directory) is refused here too.
void CheckAccountFile(uint8_t option);

}  // namespace report
