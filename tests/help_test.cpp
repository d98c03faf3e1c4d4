// The interactive help: the menu, the two screens, writing them to a file,
// the end of input, and the refusal when the output is redirected.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "options/settings.h"
#include "support/e2e.h"
#include "support/terminal.h"

namespace vnxtest {
namespace {

// Checks the interactive help by feeding it typed input and comparing the entire dialog, byte for
// byte, with text assembled from these constants. OptionScreen and MacroScreen build the expected
// screens from the program's own option table; OnConsole and InFile then turn the same lines into
// their console and file forms. A separate test pins selected rows as literal text, because
// screens built from the table would follow any change in it. The remaining tests cover the menu,
// the file dialog, write failures and the refusal to start.
const std::string Bullet = " \xFE ";
const std::string Title = Line("Interactive Varnoxel help system:");
const std::string Menu = Line("(1) options \xB3 (2) macros \xB3 (3) to file \xB3 (rest) exit");
// This string and the two after it are built from Bullet, so Bullet has to stay defined above
// them: within one source file such constants are initialised from top to bottom.
const std::string Selection = Bullet + "Your selection: ";
const std::string FileName = Bullet + "Filename: ";
const std::string Overwrite = Bullet + "File exists. Overwrite it [Y/n]? ";
const std::string EndLine = Line("");

std::vector<std::string> OptionScreen() {
  std::vector<std::string> lines = {"", "Syntax of VarnOXEL: Varnoxel [/option[-]] mask [/option[-]]",
                                    "Available options:"};
  // The loop includes LastOptionId, so that id must stay below 255; an 8-bit counter would
  // otherwise wrap to 0 and never end. Reserved ids have no row on the screen.
  for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) {
    if (!IsReservedOption(id)) lines.push_back(OptionLine(id));
  }
  lines.push_back("");
  return lines;
}

std::vector<std::string> MacroScreen() {
  std::vector<std::string> lines = {"", "Macros may have the form [number][cmd [cmd [...]]][number]...",
                                    "a number always specifies the amount of bytes to skip, a cmd is always",
                                    " an action like a jump or a call", "",
                                    "Available macro commands (case sensitive):"};
  // Macro commands share the table with the options and take the ids below FirstOptionId.
  for (uint8_t id = 0; id < FirstOptionId; ++id) lines.push_back(OptionLine(id));
  lines.push_back("");
  return lines;
}

std::string OnConsole(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += Line(line);
  return out;
}

// The file form ends each line with a plain CR LF, whereas OnConsole leaves the line's form to
// Line.
std::string InFile(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

TEST(HelpScreens, ListEveryOptionAndMacroCommandByItsTableRow) {
  std::vector<std::string> options = OptionScreen(), macros = MacroScreen();
  // The 42 lines are three of heading, 38 option rows at indexes 3 to 40 and a closing blank. The
  // 15 macro lines are six of heading, 8 rows at indexes 6 to 13 and a closing blank. A new table
  // row shifts the indexes below.
  EXPECT_EQ(options.size(), 37u + 5u);
  EXPECT_EQ(macros.size(), 8u + 7u);
  EXPECT_EQ(options[3], "/ADDIPn   add IP to old one (subtract if n < 0)");
  EXPECT_EQ(options[30], "/STOPMn   stop comapring after n matches (infinite)");
  EXPECT_EQ(options[31], "/YARAx    write the signature as a YARA rule to file x");
  EXPECT_EQ(options[32], "/CLAMx    write a ClamAV signature to file x");
  EXPECT_EQ(options[33], "/RULEx    set the rule name to x");
  EXPECT_EQ(options[34], "/ASM      show the decoded instructions in the listing");
  EXPECT_EQ(options[35], "/OPER     treat the operand bytes as differing");
  EXPECT_EQ(options[36], "/FUNC     end the signature where the code ends");
  EXPECT_EQ(options[37], "/JSONx    write a JSON account of the run to file x (- for STDOUT)");
  EXPECT_EQ(options[39], "/CLEANx   write no rule that matches a file of folder or mask x");
  EXPECT_EQ(options[40], "/PAGEx    write the run as an HTML page to file x");
  EXPECT_EQ(macros[6], "/c  evaluate a long call (only EXE)");
}

TEST(InteractiveHelp, MenuAnswersOnTheConsole) {
  // What follows a screen: a blank line, then the menu and prompt once more.
  const std::string again = EndLine + Menu + Selection;
  const std::string options = OnConsole(OptionScreen()), macros = OnConsole(MacroScreen());
  // An empty line, an unknown letter and the end of the input all leave the help. The row
  // "2\r\n\r\n" shows that a carriage return is no choice either, and the last row that a choice
  // counts without a line end.
  const std::pair<std::string, std::string> cases[] = {
      {"", Menu + Selection + EndLine},
      {"x\n", Menu + Selection + EndLine},
      {"\n", Menu + Selection + EndLine},
      {"1\nx\n", Menu + Selection + options + again + EndLine},
      {"2\r\n\r\n", Menu + Selection + macros + again + EndLine},
      // only the first character counts; a leading blank is no choice
      {"1abc\n2\n 1\n", Menu + Selection + options + again + macros + again + EndLine},
      {"1\n", Menu + Selection + options + again + EndLine},
      {"2", Menu + Selection + macros + again + EndLine},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    TempDir dir;
    RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG"}, input);
    EXPECT_EQ(r.out, Title + expected);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.files.empty());
  }
}

TEST(InteractiveHelp, WritesBothScreensToTheNamedFile) {
  struct Case {
    const char* label;
    // Files present before the run. A name such as sub/keep also brings its directory into being.
    std::map<std::string, std::string> before;
    std::string input;
    std::string dialog;  // between the first selection prompt and the end of the help
    // Compared as a whole map, so a file that is left over, missing or changed fails the case.
    std::map<std::string, std::string> after;
    int exitCode;
  };
  // The screens follow each other directly; the blank line closing the first and the one opening
  // the second both stay.
  const std::string helpFile = InFile(OptionScreen()) + InFile(MacroScreen());
  const std::string back = EndLine + Menu + Selection + EndLine;
  // Each input line answers one prompt. In the overwrite row, 3 picks the file dialog, old.txt
  // meets an existing file, n brings back the name prompt, old.txt is given again, yes overwrites
  // and x leaves. An I/O error ends the run on the spot, so those rows return to no menu and carry
  // their own exit code instead of 1.
  const Case cases[] = {
      {"an empty name is asked again", {}, "3\n\nHelp.Txt\nx\n",
       FileName + FileName + Line("Writing commands to file Help.Txt") + back, {{"Help.Txt", helpFile}}, 1},
      {"a backslash separates directories", {{"sub/keep", ""}}, "3\nsub\\h.txt\nx\n",
       FileName + Line("Writing commands to file sub\\h.txt") + back, {{"sub/keep", ""}, {"sub/h.txt", helpFile}},
       1},
      {"no, then yes overwrites", {{"old.txt", "old"}}, "3\nold.txt\nn\nold.txt\nyes\nx\n",
       FileName + Overwrite + FileName + Overwrite + Line("Writing commands to file old.txt") + back,
       {{"old.txt", helpFile}}, 1},
      {"an empty answer refuses; another name is taken", {{"old.txt", "old"}}, "3\nold.txt\n\nnew.txt\nx\n",
       FileName + Overwrite + FileName + Line("Writing commands to file new.txt") + back,
       {{"old.txt", "old"}, {"new.txt", helpFile}}, 1},
      {"the file is named exactly as typed", {{"OLD.TXT", "old"}}, "3\nold.txt\n",
       FileName + Line("Writing commands to file old.txt") + back,
       {{"OLD.TXT", "old"}, {"old.txt", helpFile}}, 1},
      {"end of input at the file name", {}, "3\n", FileName + EndLine, {}, 1},
      {"end of input after an empty name", {}, "3\n\n", FileName + FileName + EndLine, {}, 1},
      {"end of input at the overwrite question", {{"old.txt", "old"}}, "3\nold.txt\n",
       FileName + Overwrite + EndLine, {{"old.txt", "old"}}, 1},
      {"a missing directory", {}, "3\nnodir/h.txt\n", FileName + "IO error: Path not found - nodir/h.txt\r\n", {},
       3},
      {"a directory is no file to write", {{"sub/keep", ""}}, "3\nsub\n",
       FileName + "IO error: File access denied - sub\r\n", {{"sub/keep", ""}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (const auto& [name, bytes] : c.before) dir.write(name, bytes);
    RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG"}, c.input);
    EXPECT_EQ(r.out, Title + Menu + Selection + c.dialog);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.files, c.after);
  }
}

// A device is written as it is (a link would be replaced, not written through).
TEST(InteractiveHelp, FailedWriteToTheHelpFileEndsWith101) {
  TempDir dir;
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG"}, "3\n/dev/full\nx\n");
  // The announcement comes first because opening the device succeeds and only writing fails. No
  // overwrite question appears, although /dev/full exists.
  EXPECT_EQ(r.out, Title + Menu + Selection + FileName + Line("Writing commands to file /dev/full") +
                       "IO error: Disk write error - /dev/full\r\n");
  EXPECT_EQ(r.exitCode, 101);
}

TEST(InteractiveHelp, TalksToTheUserEvenWhenTheReportGoesToAFile) {
  TempDir dir;
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/OUTrep.txt"}, "3\nhelp.txt\nx\n");
  EXPECT_EQ(r.out, Title + Menu + Selection + FileName + Line("Writing commands to file help.txt") + EndLine + Menu +
                       Selection + EndLine);
  // None of the dialog may end up in the report file.
  EXPECT_EQ(r.files["rep.txt"], "");
  EXPECT_EQ(r.files["help.txt"], InFile(OptionScreen()) + InFile(MacroScreen()));
  EXPECT_EQ(r.exitCode, 1);
}

TEST(InteractiveHelp, RefusedWhenTypingWouldGoUnseen) {
  TempDir dir;
  // Here the input is a terminal while the output is captured. The other tests capture the output
  // too, but feed their input without a terminal, and there the help does run.
  RunResult r = RunWithTerminalInput(dir, {"/NOHEAD", "/NOCFG"}, 10);
  EXPECT_EQ(r.out, Line("The help system cannot work if the output is redirected ..."));
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace vnxtest
