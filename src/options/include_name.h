// The name of the include file, as the NAME option and the configuration file give it.
#pragma once

#include "support/text.h"

constexpr const char* DefaultPascalName = "_outexe.inc";

// Sets PascalFileName: directories (and a drive "X:", where names have drives)
// kept as typed, the default file name where the name ends in a separator; a
// misplaced drive ":" or a doubled separator ends the run.
void SetPascalName(const Text& name);
