// The main routine: the phases of a run in their fixed order, the banner, and
// the shutdown that ends every run.
#pragma once

#include <string>
#include <vector>

#include "support/text.h"

// Runs the program on the arguments (without the program's own path) and
// returns the exit code, after every end-of-run step has run.
int RunVarnoxel(const std::vector<std::string>& arguments);

void ShowBanner();
void Shutdown();

// The version text of the banner.
extern const char* const VersionText;
