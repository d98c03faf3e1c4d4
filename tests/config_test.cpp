// The configuration file VARNOXEL.CFG: how its lines are read, which entries
// it accepts, the errors it reports, and where it is looked for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/terminal.h"

namespace vnxtest {
namespace {

// The byte 0xFE is the black square of code page 437. The native text form, checked in the last
// test, writes the same square as the UTF-8 bytes E2 96 A0.
const std::string Bullet = " \xFE ";

// The echo of the entries read, as extended mode writes it.
std::string CfgEcho(const std::vector<std::string>& keywords, const std::string& end = "\r\n") {
  // The keywords {"DIFF", "NODIS"} give " \xFE Configuration file: /DIFF /NODIS" and the line end;
  // an empty list leaves the title alone on its line. Pass an empty end when an error follows on
  // the same line, because IniErr brings its own leading line end.
  std::string line = Bullet + "Configuration file:";
  for (const std::string& keyword : keywords) line += " /" + keyword;
  return line + end;
}

// The leading line end and the closing empty line belong to the message, so tests that compare the
// whole output depend on both. Lines are counted from 1.
std::string IniErr(int line, const std::string& message) {
  return "\r\nError in configuration file line " + std::to_string(line) + ":\r\n" + message + "\r\n\r\n";
}

const std::string EntryNoOption = "Entry is no option. Options have to start with \"-\" or \"/\".";
std::string NotAllowed(const std::string& keyword) {
  return "The option " + keyword + " is not allowed in the configuration file.";
}
// The name goes in as the program reports it, in upper case and without its slash: the entry
// /max100 is expected back as MAX100.
std::string Unknown(const std::string& name) { return "Unknown switch \"" + name + "\""; }
const std::string NameValue = "Please give a value for the pascal file.";

// The runs that name no input file end in this help text with exit code 1. Seeing the title
// therefore shows that the configuration file was read, or skipped, without an error.
const std::string HelpTitle = Line("Interactive Varnoxel help system:");

TEST(ConfigFile, ReadsOneOptionPerLine) {
  // The accepted keywords stand in file order and in upper case, however the file spells them. A
  // value such as the "yes" of /NODIS does not show up in the echo.
  struct Case {
    const char* label;
    std::string cfg;
    std::vector<std::string> accepted;
  };
  // In the long line, /DIFF and 250 blanks fill exactly 255 characters, so /BOGUS starts at the
  // 256th and must go unread. An entry named BOGUS marks text that must not be reached: reading it
  // would end the run with an unknown switch error.
  const Case cases[] = {
      {"comments, blanks and values", "; comment\r\n\r\n  \r\n  -ext  \r\n\t/diff ; compare\r\n/NODIS = yes\r\n",
       {"EXT", "DIFF", "NODIS"}},
      {"LF and CR end lines too; Ctrl-Z ends the file inside a line", "/DIFF\n/NODIS\r/NOPAS\x1A/BOGUS\r\n",
       {"DIFF", "NODIS", "NOPAS"}},
      {"Ctrl-Z at the start of a line", "/DIFF\r\n\x1A/BOGUS\r\n", {"DIFF"}},
      {"last line without a line end", "/DIFF\r\n/NODIS", {"DIFF", "NODIS"}},
      {"a section header ends the reading", "/DIFF\r\n[Defaults]\r\n/BOGUS\r\n", {"DIFF"}},
      {"a section header first", "[Defaults]\r\n/DIFF\r\n", {}},
      {"empty brackets are an empty line", "]x[\r\n[]\r\n/diff\r\n", {"DIFF"}},
      {"the rest of a long line is skipped", "/DIFF" + std::string(250, ' ') + "/BOGUS\r\n/NODIS\r\n",
       {"DIFF", "NODIS"}},
      {"an empty file", "", {}},
      // (OVER and OOVER only from the user's own file: see PlantedConfigFile)
      {"every option a file in the current directory may name",
       "/BIN\r\n/BIT\r\n/DIFF\r\n/EXT\r\n/MAX\r\n/MIN\r\n/NODIS\r\n/NOHEAD\r\n/NOPAS\r\n/NOCON\r\n/NONE\r\n/OUT\r\n",
       {"BIN", "BIT", "DIFF", "EXT", "MAX", "MIN", "NODIS", "NOHEAD", "NOPAS", "NOCON", "NONE", "OUT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("VARNOXEL.CFG", c.cfg);
    // /EXT asks for the echo that the test compares, and /NOHEAD keeps the program's header from
    // standing before it.
    RunResult r = RunIn(dir, {"/NOHEAD", "/EXT"});
    std::string echo = CfgEcho(c.accepted);
    // Only the start is compared, as the help text follows. The expected echo ends with its line
    // end, so one keyword too many fails as surely as one missing.
    EXPECT_EQ(r.out.substr(0, echo.size()), echo);
    EXPECT_NE(r.out.find(HelpTitle), std::string::npos);
    EXPECT_EQ(r.exitCode, 1);
  }
}

// The file's /NOHEAD has to act as it does on the command line: the output then begins directly
// with the help title. The second half puts a faulty entry in the file, which would stop the run
// if /NOCFG did not keep the file from being read.
TEST(ConfigFile, SwitchesItNamesAreOnAndNOCFGSkipsIt) {
  TempDir dir;
  dir.write("VARNOXEL.CFG", "/NOHEAD\r\n");
  RunResult r = RunIn(dir, {});
  EXPECT_EQ(r.out.substr(0, HelpTitle.size()), HelpTitle);

  dir.write("VARNOXEL.CFG", "/BOGUS\r\n");
  // /NOHEAD moves to the command line here, because the rewritten file no longer holds it and
  // would not be read anyway.
  r = RunIn(dir, {"/NOHEAD", "/NOCFG"});
  EXPECT_EQ(r.out.substr(0, HelpTitle.size()), HelpTitle);
  EXPECT_EQ(r.exitCode, 1);
}

TEST(ConfigFile, FaultyEntryReportsItsLineAndEndsTheRun) {
  // The expected text is the whole output of the run, not just a part of it, so nothing may be
  // printed after the error.
  struct Case {
    std::string cfg;
    std::vector<std::string> args;
    std::string expected;
  };
  // With its slash this entry has 251 characters, so it still fits within the 255 read from a
  // line. The message has 16 characters before the name and a quote after it, 267 in all; cut to
  // 255 it keeps 239 of the X's and loses the closing quote.
  const std::string longName = std::string(250, 'X');
  const Case cases[] = {
      {"EXT\r\n", {}, IniErr(1, EntryNoOption)},
      {"; comment\r\n\r\n   \r\n/\r\n", {}, IniErr(4, EntryNoOption)},
      {"=/EXT\r\n", {}, IniErr(1, EntryNoOption)},
      {"/EXT-\r\n", {}, IniErr(1, Unknown("EXT-"))},
      {"/DIFF\r\n/max100\r\n", {}, IniErr(2, Unknown("MAX100"))},
      {"/j\r\n", {}, IniErr(1, Unknown("J"))},
      {"/EXTRA\r\n", {}, IniErr(1, Unknown("EXTRA"))},
      {"/goto\r\n", {}, IniErr(1, NotAllowed("GOTO"))},
      {"-HELP\r\n", {}, IniErr(1, NotAllowed("HELP"))},
      // the options that name rule files and the JSON report are for the command line only
      {"/YARA=../x.yar\r\n", {}, IniErr(1, NotAllowed("YARA"))},
      {"/CLAM=x.ndb\r\n", {}, IniErr(1, NotAllowed("CLAM"))},
      {"/RULE=x\r\n", {}, IniErr(1, NotAllowed("RULE"))},
      {"/JSON=x.json\r\n", {}, IniErr(1, NotAllowed("JSON"))},
      {"/NAME\r\n", {}, IniErr(1, NameValue)},
      {"/NAME =  \r\n", {}, IniErr(1, NameValue)},
      {"/DIFF\n/NODIS\r/BIN\r\n/BOGUS\r\n", {}, IniErr(4, Unknown("BOGUS"))},
      {"/DIFF" + std::string(250, ' ') + "/BOGUS1\r\n/BOGUS2\r\n", {}, IniErr(2, Unknown("BOGUS2"))},
      // the message line is cut at 255 characters and still ends the line
      {"/" + longName + "\r\n", {}, IniErr(1, Unknown(longName).substr(0, 255))},
      // in extended mode the echo so far comes first; "not allowed" ends its line
      {"/DIFF\r\n/GOTO\r\n", {"/EXT"}, CfgEcho({"DIFF"}) + IniErr(2, NotAllowed("GOTO"))},
      {"/DIFF\r\n/BOGUS\r\n", {"/EXT"}, CfgEcho({"DIFF"}, "") + IniErr(2, Unknown("BOGUS"))},
  };
  for (const Case& c : cases) {
    // The trace is cut to 40 characters because some of the files hold lines of more than 250.
    SCOPED_TRACE(c.cfg.substr(0, 40));
    TempDir dir;
    dir.write("VARNOXEL.CFG", c.cfg);
    std::vector<std::string> args = {"/NOHEAD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunIn(dir, args);
    // Comparing the complete output also proves that the help text does not follow an error.
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.exitCode, 1);
  }
}

// The blanks around the equals sign are not part of the name. The two samples hold the same bytes,
// and the run must write its include file under the configured name instead of the default
// _outexe.inc.
TEST(ConfigFile, NameEntryNamesTheIncludeFile) {
  TempDir dir;
  dir.write("VARNOXEL.CFG", "/NAME = sig.inc\r\n");
  dir.write("A.COM", "AB");
  dir.write("B.COM", "AB");
  RunResult r = RunIn(dir, {"/NOHEAD", "/NODIS", "A.COM", "B.COM"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.files.count("sig.inc"), 1u);  // the value keeps its case
  EXPECT_EQ(r.files.count("_outexe.inc"), 0u);
}

// An environment variable set for the runs the object's scope starts, and put back after.
class EnvironmentSetting {
 public:
  // A null value removes the variable for the scope instead of setting it to an empty string.
  EnvironmentSetting(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    // The old value is copied before the variable changes, since the pointer from getenv may not
    // survive a later setenv or unsetenv.
    if (hadOld_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that did not exist before is removed again; putting back an empty string would
  // leave it set, which programs can tell from unset.
  ~EnvironmentSetting() {
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  // A copy would restore the variable a second time, at the end of its own scope, so copying is
  // ruled out.
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

// The user's configuration home for the runs of the object's scope: XDG_CONFIG_HOME
// names it, or (when unset) HOME with ".config" below it.
class ConfigHome {
 public:
  // Both variants lead to the same folder, home + "/.config", so a case can switch between them
  // without moving its file. HOME is replaced in either variant, which keeps the tester's own
  // configuration out of the run. The temporary string behind c_str() lives until the initializer
  // of xdg_ is done, and setenv copies the value.
  ConfigHome(const std::string& home, bool throughXdg)
      : xdg_("XDG_CONFIG_HOME", throughXdg ? (home + "/.config").c_str() : nullptr), home_("HOME", home.c_str()) {}

 private:
  EnvironmentSetting xdg_;
  EnvironmentSetting home_;
};

// After the current directory: the user's $XDG_CONFIG_HOME/varnoxel/varnoxel.cfg
// (~/.config/... when the variable is not set), then /etc/varnoxel.cfg.
TEST(ConfigFile, LookedForInTheCurrentDirectoryThenInTheUsersConfigurationHome) {
  using Prepare = std::function<void(const TempDir& cwd, const TempDir& home)>;
  // Each case fills the two directories through prepare, and the keyword in the echo then tells
  // which file was read. With throughXdg false, XDG_CONFIG_HOME is unset and only HOME leads to
  // the user's file.
  struct Case {
    const char* label;
    Prepare prepare;
    std::vector<std::string> accepted;  // DIFF from the current directory, NODIS from the user's
    bool needsPermissions = false;
    bool throughXdg = true;
  };
  // The two files must name different options, or the echo could not tell them apart.
  const std::string here = "/DIFF\r\n", there = "/NODIS\r\n";
  const Case cases[] = {
      {"current directory first",
       [&](const TempDir& c, const TempDir& p) {
         c.write("VARNOXEL.CFG", here);
         p.write(".config/varnoxel/varnoxel.cfg", there);
       },
       {"DIFF"}},
      {"found ignoring case",
       [&](const TempDir& c, const TempDir& p) {
         c.write("varnoxel.cfg", here);
         p.write(".config/varnoxel/varnoxel.cfg", there);
       },
       {"DIFF"}},
      {"the user's, found ignoring case",
       [&](const TempDir&, const TempDir& p) { p.write(".config/varnoxel/Varnoxel.Cfg", there); },
       {"NODIS"}},
      {"the user's under HOME when XDG_CONFIG_HOME is not set",
       [&](const TempDir&, const TempDir& p) { p.write(".config/varnoxel/varnoxel.cfg", there); },
       {"NODIS"},
       false,
       false},
      {"a directory in the current directory counts as absent",
       [&](const TempDir& c, const TempDir& p) {
         c.mkdir("VARNOXEL.CFG");
         p.write(".config/varnoxel/varnoxel.cfg", there);
       },
       {"NODIS"}},
      {"a FIFO counts as absent and does not block",
       [&](const TempDir& c, const TempDir& p) {
         // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would
         // wait forever. A failed ASSERT leaves only this lambda, not the test, and the run would
         // still follow.
         ASSERT_EQ(mkfifo((c.path() + "/VARNOXEL.CFG").c_str(), 0600), 0);
         p.write(".config/varnoxel/varnoxel.cfg", there);
       },
       {"NODIS"}},
      {"an unreadable file counts as absent",
       [&](const TempDir& c, const TempDir& p) {
         c.write("VARNOXEL.CFG", here);
         // Taking away all permissions makes the file unreadable for its owner too, but not for
         // root; that is why this case sets needsPermissions.
         chmod((c.path() + "/VARNOXEL.CFG").c_str(), 0);
         p.write(".config/varnoxel/varnoxel.cfg", there);
       },
       {"NODIS"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Only this case is passed over; GTEST_SKIP would end the whole test and drop the cases after
    // it.
    if (c.needsPermissions && geteuid() == 0) continue;  // root reads every file
    TempDir cwd, home;
    c.prepare(cwd, home);
    // Declared inside the loop, so the environment is put back before the next case sets its own.
    ConfigHome configHome(home.path(), c.throughXdg);
    RunResult r = RunIn(cwd, {"/NOHEAD", "/EXT"}, "", 10);
    std::string echo = CfgEcho(c.accepted);
    EXPECT_EQ(r.out.substr(0, echo.size()), echo);
    EXPECT_EQ(r.exitCode, 1);
  }
}

TEST(ConfigFile, MissingEverywhereIsNoError) {
  // The tests can redirect the current directory and the user's home but not /etc, so a file there
  // would be found and echoed.
  if (std::filesystem::exists("/etc/varnoxel.cfg")) GTEST_SKIP() << "this machine has /etc/varnoxel.cfg";
  TempDir cwd, home;
  ConfigHome configHome(home.path(), true);
  RunResult r = RunIn(cwd, {"/NOHEAD", "/EXT"});
  // Even in extended mode the echo line is left out completely when no file was found; the exit
  // code 1 comes with the help text, as no input file is named.
  EXPECT_EQ(r.out.find("Configuration file:"), std::string::npos);
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
}  // namespace vnxtest

namespace vnxtest {
namespace {

// A configuration file planted among the samples names the include file there
// or nowhere: a victim outside the folder keeps every byte.
TEST(PlantedConfigFile, NamesAnIncludeFileInTheCurrentDirectoryOnly) {
  const std::string Victim = "victim's own bytes";
  // The field written is looked at only for an accepted name, so the refused cases leave it null.
  struct Case {
    const char* label;
    std::string name;  // "@" stands for the victim's path
    bool refused;
    const char* written;  // the include file's path relative to the folder, when accepted
  };
  const Case cases[] = {
      {"an absolute path", "@", true, nullptr},
      {"a path up the tree", "../outside/victim.txt", true, nullptr},
      {"a path down the tree", "sub/sig.inc", true, nullptr},
      {"a path with a backslash", "sub\\sig.inc", true, nullptr},
      {"a drive", "C:sig.inc", true, nullptr},
      {"a dot", ".", true, nullptr},
      {"two dots", "..", true, nullptr},
      {"a plain name", "sig.inc", false, "samples/sig.inc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The victim lies beside the samples folder, not in it, so that "../outside/victim.txt" leads
    // to an existing file. Likewise samples/sub exists, so "sub/sig.inc" is not refused merely for
    // want of its folder.
    TempDir root;
    root.write("outside/victim.txt", Victim);
    root.write("samples/A.COM", "\x90\x90\xC3");
    root.write("samples/B.COM", "\x90\x91\xC3");
    root.mkdir("samples/sub");
    // The absolute path is known only once the temporary directory exists, so the table holds a
    // placeholder for it.
    std::string name = c.name == "@" ? root.path() + "/outside/victim.txt" : c.name;
    root.write("samples/VARNOXEL.CFG", "/NAME=" + name + "\r\n");
    // /OVER on the command line allows overwriting. The victim then depends on the check of the
    // name alone, not on the rule that existing files are kept.
    RunResult r = RunInSubdirectory(root, "samples", {"/NOHEAD", "/OVER", "A.COM", "B.COM"});
    std::map<std::string, std::string> files = root.files();
    // The map gives an empty string for a missing key, so a deleted victim fails here as well as a
    // changed one.
    EXPECT_EQ(files["outside/victim.txt"], Victim);
    if (c.refused) {
      EXPECT_EQ(r.out, IniErr(1, "A configuration file in the current directory may only name a pascal file in it: " +
                                     name));
      EXPECT_EQ(r.exitCode, 1);
      // The empty folder samples/sub is not among the four, as the map lists files only.
      EXPECT_EQ(files.size(), 4u);  // victim, the samples, the configuration file: no include file anywhere
    } else {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(files.count(c.written), 1u);
    }
  }
}

TEST(PlantedConfigFile, TheUsersOwnConfigurationFileMayNameAnyPath) {
  TempDir cwd, home, elsewhere;
  cwd.write("A.COM", "\x90\x90\xC3");
  cwd.write("B.COM", "\x90\x91\xC3");
  // This is an absolute path outside the current directory, the kind that is refused when the file
  // lies among the samples. Where the configuration file was found makes the difference.
  home.write(".config/varnoxel/varnoxel.cfg", "/NAME=" + elsewhere.path() + "/sig.inc\r\n");
  ConfigHome configHome(home.path(), true);
  RunResult r = RunIn(cwd, {"/NOHEAD", "A.COM", "B.COM"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(elsewhere.files().count("sig.inc"), 1u);
}

TEST(PlantedConfigFile, LinkNamedLikeTheIncludeFileIsReplacedAndItsTargetKept) {
  TempDir root;
  root.write("outside/victim.txt", "victim");
  root.write("samples/A.COM", "\x90\x90\xC3");
  root.write("samples/B.COM", "\x90\x91\xC3");
  // _outexe.inc is the name used when no /NAME is given. Writing through the link would change the
  // victim, so the program has to put a new file in the link's place.
  std::filesystem::create_symlink(root.path() + "/outside/victim.txt", root.path() + "/samples/_outexe.inc");
  RunResult r = RunInSubdirectory(root, "samples", {"/NOHEAD", "/OVER", "A.COM", "B.COM"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(root.files()["outside/victim.txt"], "victim");
  // This is also true when nothing exists at the path, so the next check on the contents is needed
  // to show that a real file took the link's place.
  EXPECT_FALSE(std::filesystem::is_symlink(root.path() + "/samples/_outexe.inc"));
  // The samples are 90 90 C3 and 90 91 C3. The bytes they share appear as they are, and the second
  // position, where they differ, is written as $00.
  EXPECT_EQ(root.files()["samples/_outexe.inc"], "        $90, $00, $C3, \r\n");
}

// Only the user can allow an overwrite: a planted file that switches on OVER or
// OOVER is refused before anything is written, and the file beside it keeps its bytes.
TEST(PlantedConfigFile, CannotAllowAnOverwrite) {
  struct Case {
    const char* label;
    std::string config;
    std::vector<std::string> args;
    int line;
    const char* keyword;
  };
  const Case cases[] = {
      {"OVER with an include file of its choice", "/NAME=NOTES.TXT\r\n/OVER\r\n", {}, 2, "OVER"},
      {"OOVER", "/DIFF\r\n/oover\r\n", {}, 2, "OOVER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("A.COM", "\x90\x90\xC3");
    dir.write("B.COM", "\x90\x91\xC3");
    dir.write("NOTES.TXT", "the analyst's notes");
    dir.write("VARNOXEL.CFG", c.config);
    std::vector<std::string> args = {"/NOHEAD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"A.COM", "B.COM"});
    RunResult r = RunIn(dir, args);
    EXPECT_EQ(r.out, IniErr(c.line, std::string("A configuration file in the current directory may not switch on ") +
                                        c.keyword +
                                        ": only the command line or your own configuration file can allow an "
                                        "overwrite."));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.files["NOTES.TXT"], "the analyst's notes");
    // The four are the two samples, the notes and the configuration file; a fifth would be an
    // include file written in spite of the refusal.
    EXPECT_EQ(r.files.size(), 4u);
  }
}

// The clean set decides which files a rule must not match: a planted file could
// point it at an empty folder. Only the command line and the user's own file name it.
TEST(PlantedConfigFile, CannotNameTheCleanSet) {
  TempDir dir;
  dir.write("A.COM", "\x90\x90\xC3");
  dir.write("B.COM", "\x90\x91\xC3");
  dir.mkdir("empty");
  dir.write("VARNOXEL.CFG", "/DIFF\r\n/CLEAN=empty\r\n");
  // The value may follow its option directly: /YARAr.yar names the rule file r.yar. The last check
  // expects that file not to exist, so the refusal comes before any rule is written.
  RunResult r = RunIn(dir, {"/NOHEAD", "/YARAr.yar", "A.COM", "B.COM"});
  EXPECT_EQ(r.out, IniErr(2, "A configuration file in the current directory may not switch on CLEAN: only the "
                             "command line or your own configuration file can name the clean set."));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.files.count("r.yar"), 0u);
}

TEST(PlantedConfigFile, TheUsersOwnConfigurationFileMayNameTheCleanSet) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string line;
  };
  // C.COM is 90 92 C3 and differs from the samples only in the second byte, where they also differ
  // from each other, so it is expected to match. The folder "other" is empty: a count of 0 checked
  // shows that /CLEANother replaced the configured folder and was not added to it.
  const Case cases[] = {
      {"its own", {}, "Clean files: 1 checked, 1 matched: " },
      {"the command line's wins", {"/CLEANother"}, "Clean files: 0 checked, 0 matched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir cwd, home;
    cwd.write("A.COM", "\x90\x90\xC3");
    cwd.write("B.COM", "\x90\x91\xC3");
    cwd.write("clean/C.COM", "\x90\x92\xC3");
    cwd.mkdir("other");
    home.write(".config/varnoxel/varnoxel.cfg", "/CLEAN=" + cwd.path() + "/clean\r\n");
    ConfigHome configHome(home.path(), true);
    std::vector<std::string> args = {"/NOHEAD", "/NOCON", "/NOPAS", "/FIXED0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"/YARAr.yar", "A.COM", "B.COM"});
    RunResult r = RunIn(cwd, args);
    // Only the first line of the output is compared. The first case also ends with the path of the
    // matching file, which is added here because the temporary directory is not known when the
    // table is built.
    EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")), " \xFE " + c.line + (c.args.empty() ? cwd.path() + "/clean/C.COM" : ""));
  }
}

TEST(PlantedConfigFile, TheUsersOwnConfigurationFileMayAllowAnOverwrite) {
  TempDir cwd, home;
  cwd.write("A.COM", "\x90\x90\xC3");
  cwd.write("B.COM", "\x90\x91\xC3");
  // The include file exists beforehand and the command line has no /OVER, so the new contents can
  // only come from the permission in the user's file.
  cwd.write("_outexe.inc", "old");
  home.write(".config/varnoxel/varnoxel.cfg", "/OVER\r\n");
  ConfigHome configHome(home.path(), true);
  RunResult r = RunIn(cwd, {"/NOHEAD", "A.COM", "B.COM"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.files["_outexe.inc"], "        $90, $00, $C3, \r\n");
}

// In extended mode the native form names the configuration file it read, or says none was.
TEST(ConfigFile, ExtendedModeNamesTheFileRead) {
  // The two flags say which of the files exist. With /NOCFG both do, and the message must still
  // say that none was read.
  struct Case {
    const char* label;
    bool here;
    bool users;
    std::vector<std::string> args;
    std::string expected;  // "@" stands for the current directory, "~" for the user's configuration home
  };
  const Case cases[] = {
      {"the current directory's", true, true, {}, "Reading the configuration file @/VARNOXEL.CFG"},
      {"the user's", false, true, {}, "Reading the configuration file ~/varnoxel/varnoxel.cfg"},
      {"none", false, false, {}, "No configuration file found"},
      {"none asked for", true, true, {"/NOCFG"}, "No configuration file read (/NOCFG)"},
  };
  // The whole test is skipped, as the case without any file would find this one.
  if (std::filesystem::exists("/etc/varnoxel.cfg")) GTEST_SKIP() << "this machine has /etc/varnoxel.cfg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir cwd, home;
    if (c.here) cwd.write("VARNOXEL.CFG", "/DIFF\n");
    // XDG_CONFIG_HOME points at home itself in this test, so the path has no .config in it.
    if (c.users) home.write("varnoxel/varnoxel.cfg", "/DIFF\n");
    std::vector<std::string> args = {"/NOHEAD", "/EXT"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The variables are handed to this run alone, so no ConfigHome is needed to put them back.
    Streams r = RunWithStreams(cwd, args, Sink::Pipe, Sink::Pipe,
                               {"VARNOXEL_TEXT=native", "XDG_CONFIG_HOME=" + home.path()});
    std::string expected = c.expected;
    if (size_t at = expected.find_first_of("@~"); at != std::string::npos) {
      // The placeholder is one character: "~/varnoxel/varnoxel.cfg" becomes the home path followed
      // by "/varnoxel/varnoxel.cfg". Messages without a placeholder stay as they are.
      expected.replace(at, 1, expected[at] == '@' ? cwd.path() : home.path());
    }
    // Native text ends its lines with a bare LF. Including it in the search makes sure that
    // nothing follows the file name on its line.
    EXPECT_NE(r.out.find(" \xE2\x96\xA0 " + expected + "\n"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace vnxtest
