#include "options/VNXHelp.h"

#include <string>

#include "core/VNXGlob.h"
#include "files/XDOS.h"
#include "options/VNXCmd.h"
#include "output/IOError.h"
#include "output/VNXOut.h"
#include "output/XWrite.h"
#include "support/XExit.h"

namespace {

bool HelpToFile = false;
xdos::FileHandle helpFile = xdos::NoHandle;
Text helpFileName;  // as typed: the messages show it so

// The end of the help: one bullet line, exit code 1.
[[noreturn]] void EndHelp() {
  ShowLine("");
  EndRun(1);
}

// One line typed by the user, cut to 255 characters; the end of input ends the
// help, so that no prompt waits for input that cannot come.
Text ReadAnswer() {
  FlushOut();
  std::string line;
  if (!xdos::ReadStdinLine(line)) EndHelp();
  return CutText(line);
}

void CloseHelpFile() {
  xdos::CloseFile(helpFile);
  helpFile = xdos::NoHandle;
}

// Asks for a file name until one is given that does not exist or may be
// overwritten, then creates the file. Its name is the platform's form of what
// was typed, exactly in its case.
void OpenHelpFile() {
  Text name;
  for (;;) {
    do {
      WriteStdoutDirect(cat(Bullet(), "Filename: "));
      name = ReadAnswer();
    } while (name.empty());
    if (!xdos::ExistsForReading(xdos::NativePath(name))) break;
    if (AskKey(cat(Bullet(), "File exists. Overwrite it [Y/n]? ")) == 'Y') break;
  }
  helpFileName = name;
  IOAbort(xdos::CreateFile(xdos::NativePath(name), helpFile), name);
  ShowLine(cat("Writing commands to file ", name));
}

void WriteHelpFile() {
  OpenHelpFile();
  HelpToFile = true;
  ShowOptionHelp();
  ShowMacroHelp();
  HelpToFile = false;
  CloseHelpFile();
}

}  // namespace

void HelpLine(const Text& text) {
  if (!HelpToFile) {
    ShowLine(text);
    return;
  }
  std::string line = text + "\r\n";
  int code = xdos::WriteBytes(helpFile, line.data(), line.size());
  if (code != 0) {
    HelpToFile = false;
    CloseHelpFile();
    IOAbort(code, helpFileName);
  }
}

void HelpEntry(uint8_t id) { HelpLine(OptionLine(id)); }

void ShowOptionHelp() {
  HelpLine("");
  HelpLine("Syntax of VarnOXEL: Varnoxel [/option[-]] mask [/option[-]]");
  HelpLine("Available options:");
  for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) HelpEntry(id);
  HelpLine("");
}

void ShowMacroHelp() {
  HelpLine("");
  HelpLine("Macros may have the form [number][cmd [cmd [...]]][number]...");
  HelpLine("a number always specifies the amount of bytes to skip, a cmd is always");
  HelpLine(" an action like a jump or a call");
  HelpLine("");
  HelpLine("Available macro commands (case sensitive):");
  for (uint8_t id = 0; id < FirstOptionId; ++id) HelpEntry(id);
  HelpLine("");
}

char AskKey(const Text& prompt) {
  OutWrite(prompt);
  Text answer = ReadAnswer();
  return answer.empty() ? '\r' : UpperText(answer.substr(0, 1))[0];
}

void InteractiveHelp() {
  if (OutputRedirected()) {
    ShowLine("The help system cannot work if the output is redirected ...");
    EndRun(2);
  }
  ShowLine("Interactive Varnoxel help system:");
  HelpToFile = false;
  for (;;) {
    ShowLine(cat("(1) options ", "\xB3", " (2) macros ", "\xB3", " (3) to file ", "\xB3", " (rest) exit"));
    char key = AskKey(cat(Bullet(), "Your selection: "));
    bool ended = false;
    switch (key) {
      case '1':
        ShowOptionHelp();
        break;
      case '2':
        ShowMacroHelp();
        break;
      case '3':
        WriteHelpFile();
        break;
      default:
        ended = true;
        break;
    }
    ShowLine("");
    if (ended) EndRun(1);
  }
}
