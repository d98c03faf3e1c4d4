#include "options/config_file.h"

#include "options/include_name.h"
#include "options/ini_reader.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/message_log.h"
#include "output/messages.h"
#include "platform/platform.h"

#include <string>

namespace {

const char* const ConfigFileName = "VARNOXEL.CFG";

// The file is found as a case-insensitive file system would find it; one that
// cannot be opened (missing, a directory, a FIFO, unreadable) is absent there.
// Where the configuration file was found. One in the current directory may lie
// among hostile samples: it may name an include file there and nowhere else.
enum class ConfigPlace { CurrentDirectory, UsersOwn };

bool OpenConfigFile(IniText& ini, ConfigPlace& place, std::string& opened) {
  place = ConfigPlace::CurrentDirectory;
  opened = platform::ResolveIgnoringCase(ConfigFileName);
  if (IniOpen(ini, opened)) {
    opened = cat(platform::CurrentDirectory(), "/", opened);
    return true;
  }
  place = ConfigPlace::UsersOwn;
  for (const std::string& path : platform::FurtherConfigFiles()) {
    opened = platform::ResolveIgnoringCase(path);
    if (IniOpen(ini, opened)) return true;
  }
  opened.clear();
  return false;
}

// Switches that let the run replace existing files. Only the user can allow
// that: a configuration file among the samples could name a file beside them.
bool AllowsOverwriting(uint8_t id) { return id == idOVER || id == idOOVER; }

// Why only the user may switch the option on, for the options that a
// configuration file in the current directory may not set; empty for the rest.
// CLEAN decides which files a rule must not match: a planted file could point
// it at an empty folder, or at the very files the rule is meant to find.
Text OnlyTheUserMay(uint8_t id) {
  if (AllowsOverwriting(id)) return "allow an overwrite";
  if (id == idCLEAN) return "name the clean set";
  return Text();
}

// A plain file name: no directory part, no drive, not "." or "..".
bool IsPlainFileName(const Text& name) {
  return name.find_first_of("/\\:") == Text::npos && name != "." && name != "..";
}

// Applies one entry; `echo` collects the extended mode's line of them.
void ApplyEntry(IniText& ini, ConfigPlace place, const Text& key, const Text& value, Text& echo) {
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
    if (Text why = OnlyTheUserMay(id); place == ConfigPlace::CurrentDirectory && !why.empty()) {
      ShowExtNewLine();
      IniError(ini, cat("A configuration file in the current directory may not switch on ", Keyword(id),
                        ": only the command line or your own configuration file can ", why, "."));
    }
    if (id == idCLEAN) {
      if (value.empty()) IniError(ini, "Please give a folder or mask for the clean set.");
      // The command line's value wins.
      if (RunSettings().CleanSetName.empty()) RunSettings().CleanSetName = value;
    }
    if (id == idNAME) {
      // Nothing can follow the keyword, so the file name is the value after "=".
      if (value.empty()) IniError(ini, "Please give a value for the pascal file.");
      if (place == ConfigPlace::CurrentDirectory && !IsPlainFileName(value)) {
        IniError(ini, cat("A configuration file in the current directory may only name a pascal file in it: ",
                          ShownName(value)));
      }
      SetPascalName(value);
    }
    if (Messages().ExtendedOutput) OutWrite(cat(" /", Keyword(id)));
    echo += cat(" /", Keyword(id));
    RunSettings().Switches[id] = true;
    return;
  }
  IniError(ini, cat("Unknown switch \"", ShownName(name), "\""));
}

}  // namespace

void ReadConfigFile() {
  IniText ini;
  ConfigPlace place = ConfigPlace::CurrentDirectory;
  std::string opened;
  bool found = OpenConfigFile(ini, place, opened);
  // The native form names the file it read, so that a file planted in the
  // current directory cannot take the place of the user's own unseen.
  if (NativeText()) {
    ShowExtended(found ? cat("Reading the configuration file ", ShownName(opened))
                       : Text("No configuration file found"));
  }
  if (!found) return;
  Text echo = "Configuration file:";
  if (Messages().ExtendedOutput) OutWrite(cat(Bullet(), echo));
  Text key, value;
  while (IniReadEntry(ini, key, MaxTextLength, value)) ApplyEntry(ini, place, key, value, echo);
  if (Messages().ExtendedOutput) LogMessage(echo);
  ShowExtNewLine();
  IniClose(ini);
}
