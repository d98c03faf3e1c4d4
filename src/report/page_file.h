// The page of a run (PAGE): one HTML file, named on the command line only,
// checked before the comparison as the other written files are, and written
// whole at the very end of every run, aborts included.
#pragma once

#include "support/text.h"

// Right after the switches are set, with the JSON report: a page named on the
// command line is written however the run ends from now on.
void TakePage(const Text& version);
bool PageWanted();

// With the compared files open, before anything is compared: refuses a page
// file as the JSON file is refused, then creates it.
void CheckPageFile();
