#include "options/include_name.h"

#include "options/settings.h"
#include "output/messages.h"
#include "platform/platform.h"

void SetPascalName(const Text& name) {
  Text rest = name;
  Text drive;
  // Only a drive letter may stand before a colon, where names have drives.
  size_t colon = platform::NamesHaveDrives() ? rest.find(':') : Text::npos;
  if (colon != Text::npos) {
    if (colon != 1) AbortRun("The position of the \":\" in the new Pascal filename is invalid");
    drive = rest.substr(0, 2);
    rest.erase(0, 2);
  }
  // A leading separator is the root; a separator right after another one is refused.
  Text directory;
  for (size_t at = rest.find_first_of("\\/"); at != Text::npos; at = rest.find_first_of("\\/")) {
    if (at == 0 && !directory.empty()) AbortRun("An invalid backslash was found in the new Pascal filename");
    directory += rest.substr(0, at + 1);
    rest.erase(0, at + 1);
  }
  // Whole, however long: the name reaches the file system; messages cut what they show.
  RunSettings().PascalFileName = drive + directory + (rest.empty() ? Text(DefaultPascalName) : rest);
}
