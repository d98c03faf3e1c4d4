/*
 * An entry error ends the run with exit code 1, so IniError never returns.
 */
#include "options/INIFile.h"

#include "support/XExit.h"

// TODO(configuration issue): the reader.
bool IniOpen(TIniText&, const std::string&) { return false; }
void IniClose(TIniText&) {}
bool IniReadEntry(TIniText&, Text&, size_t, Text&) { return false; }
void IniError(TIniText&, const Text&) { EndRun(1); }
