#include "options/VNXCfg.h"

#include "core/VNXGlob.h"
#include "files/XDOS.h"
#include "options/INIFile.h"
#include "output/VNXOut.h"
#include "output/VNXRes.h"
#include "output/XWrite.h"

namespace {

const char* const ConfigFileName = "VARNOXEL.CFG";

// The file is found as a case-insensitive file system would find it; one that
// cannot be opened (missing, a directory, a FIFO, unreadable) is absent there.
bool OpenConfigFile(TIniText& ini) {
  if (IniOpen(ini, xdos::ResolveIgnoringCase(ConfigFileName))) return true;
  std::string programDirectory = xdos::ProgramDirectory();
  return !programDirectory.empty() && IniOpen(ini, xdos::ResolveIgnoringCase(programDirectory + ConfigFileName));
}

void ApplyEntry(TIniText& ini, const Text& key, const Text& value) {
  if (key.size() < 2 || (key[0] != '/' && key[0] != '-')) {
    IniError(ini, "Entry is no option. Options have to start with \"-\" or \"/\".");
  }
  Text name = UpperText(key.substr(1));
  for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) {
    if (name != Keyword(id)) continue;
    if (!OptionTable[id].ConfigAllowed) {
      ShowExtNewLine();
      IniError(ini, cat("The option ", Keyword(id), " is not allowed in the configuration file."));
    }
    if (id == idNAME) {
      // Nothing can follow the keyword, so the file name is the value after "=".
      if (value.empty()) IniError(ini, "Please give a value for the pascal file.");
      SetPascalName(value);
    }
    if (ExtendedOutput) OutWrite(cat(" /", Keyword(id)));
    Switches[id] = true;
    return;
  }
  IniError(ini, cat("Unknown switch \"", name, "\""));
}

}  // namespace

void ReadConfigFile() {
  TIniText ini;
  if (!OpenConfigFile(ini)) return;
  if (ExtendedOutput) OutWrite(cat(Bullet(), "Configuration file:"));
  Text key, value;
  while (IniReadEntry(ini, key, MaxTextLength, value)) ApplyEntry(ini, key, value);
  ShowExtNewLine();
  IniClose(ini);
}
