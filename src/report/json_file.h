// The JSON report of a run (JSON): named on the command line only, checked
// before the comparison as the other written files are, and written whole at
// the very end of every run, aborts included, with the run's exit code. "-"
// sends it to standard output, which then holds nothing else.
#pragma once

#include "support/text.h"

// Right after the switches are set, before any option is checked: a JSON
// report named on the command line is written however the run ends from now on. Keeps the message lines for it, and "-" takes
// standard output for it.
void TakeJsonReport(const Text& version);
bool JsonReportWanted();

// With the compared files open, before anything is compared: refuses a JSON
// file that exists (unless OVER), cannot take a file (a directory: access
// denied), is one of the compared files or a file the run writes otherwise,
// then creates it (its temporary, or the device it names), so that a name
// that cannot be created (no such directory) is refused here too.
void CheckJsonFile();
