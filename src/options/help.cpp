#include "options/help.h"

#include <string>

#include "options/evaluate.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/interruption.h"
#include "output/io_errors.h"
#include "output/messages.h"
#include "output/whole_file.h"
#include "platform/platform.h"
#include "support/run_end.h"
#include "support/run_state.h"

namespace {

// The help file while the screens are written to it.
struct HelpFile {
  bool bare = false;  // lines go to the channel bare, as the help file gets them
  bool toFile = false;
  WholeFile file;  // appears whole once both screens are in it
  Text name;  // as typed: the messages show it so
  std::function<void(const Text&)> check;
};

RunScoped<HelpFile> helpFileState;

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
  if (!platform::ReadStdinLine(line)) {
    // An interrupt cuts the read as the end of input would.
    EndIfInterrupted();
    EndHelp();
  }
  // Kept whole: a help file's name reaches the file system uncut.
  return line;
}

void CloseHelpFile() {
  HelpFile& help = helpFileState.get();
  IOAbort(help.file.commit(), help.name);
}

// Asks for a file name until one is given that does not exist or may be
// overwritten, then creates the file. Its name is the platform's form of what
// was typed, exactly in its case.
void OpenHelpFile() {
  HelpFile& help = helpFileState.get();
  Text name;
  for (;;) {
    do {
      WriteStdoutDirect(cat(Bullet(), "Filename: "));
      name = ReadAnswer();
    } while (name.empty());
    if (!platform::ExistsForReading(platform::NativePath(name))) break;
    if (AskKey(cat(Bullet(), "File exists. Overwrite it [Y/n]? ")) == 'Y') break;
  }
  help.name = name;
  if (help.check) help.check(name);
  IOAbort(help.file.create(platform::NativePath(name)), name);
  ShowLine(cat("Writing commands to file ", ShownName(name)));
}

void WriteHelpFile() {
  HelpFile& help = helpFileState.get();
  OpenHelpFile();
  help.toFile = true;
  ShowOptionHelp();
  ShowMacroHelp();
  help.toFile = false;
  CloseHelpFile();
}

}  // namespace

void HelpLine(const Text& text) {
  HelpFile& help = helpFileState.get();
  if (help.bare) {
    OutWrite(text + "\r\n");
    return;
  }
  if (!help.toFile) {
    ShowLine(text);
    return;
  }
  std::string line = ReportFileText(text + "\r\n");
  int code = help.file.write(line.data(), line.size());
  if (code != 0) {
    help.toFile = false;
    help.file.discard();
    IOAbort(code, help.name);
  }
}

void HelpEntry(uint8_t id) { HelpLine(OptionLine(id)); }

void ShowOptionHelp() {
  HelpLine("");
  HelpLine("Syntax of VarnOXEL: Varnoxel [/option[-]] mask [/option[-]]");
  HelpLine("Available options:");
  for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) {
    if (!IsReservedOption(id)) HelpEntry(id);
  }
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

void WriteHelpScreens() {
  HelpFile& help = helpFileState.get();
  help.bare = true;
  ShowOptionHelp();
  ShowMacroHelp();
  // The DOS text form keeps the console tool's screens exactly; the native one
  // also tells how the program behaves on this system.
  if (NativeText()) ShowSystemHelp();
  help.bare = false;
}

void ShowSystemHelp() {
  HelpLine("On this system:");
  HelpLine("  The report is UTF-8 text with LF line ends; VARNOXEL_TEXT=dos gives the DOS text");
  HelpLine("  (code page 437, CR LF). Messages that end a run go to standard error.");
  HelpLine("  Names are shown as typed or found. A long comparison shows its progress on a");
  HelpLine("  terminal of its own. An unknown option is answered with the closest option.");
  HelpLine("  Configuration: ./VARNOXEL.CFG, then $XDG_CONFIG_HOME/varnoxel/varnoxel.cfg");
  HelpLine("  (~/.config/varnoxel/varnoxel.cfg), then /etc/varnoxel.cfg.");
  HelpLine("  /JSONx writes a JSON account of the run (/JSON- to standard output).");
  HelpLine("  Exit codes: 0 done, 1 configuration error or end of the help, 65 a rule file not");
  HelpLine("  written, 149 refused, 255 no memory, 128+n a signal, others an I/O error code.");
  HelpLine("  See man varnoxel.");
  HelpLine("");
}

void InteractiveHelp(const std::function<void(const Text& name)>& checkHelpFile) {
  HelpFile& help = helpFileState.get();
  help.check = checkHelpFile;
  // The menu and its prompts are for the user at the terminal, never for a report file.
  if (OutBoundToFile()) {
    CloseOutHandle();
    OpenHandle("", true);
  }
  if (OutputRedirected()) {
    ShowErrorLine("The help system cannot work if the output is redirected ...");
    EndRun(2);
  }
  ShowLine("Interactive Varnoxel help system:");
  help.toFile = false;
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
