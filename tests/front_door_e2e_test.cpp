// The command line as a Linux user meets it: paths from the root, mistyped
// options, "--", long names, the report file, standard output that fails, and
// an interrupted run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"

namespace vnxtest {
namespace {

// Runs the built program in temporary directories and checks what a shell user can observe: the
// exact output bytes, the exit code and the files left behind. Most tests write this pair with
// WritePair, which differs only at index 1, run the program to its end and compare the result with
// PairListing or PairInclude. Tests about failing output go through a shell, so that standard
// output can lead to a device or a size-limited file. The interrupt test forks the program itself,
// because it has to watch the directory and send a signal while the run is still going.
const char* const AFile = "\x90\x90\xC3";
const char* const BFile = "\x90\x91\xC3";
// The listing of A.COM and B.COM: positions 0 and 2 agree.
const std::string PairListing = "    0 (00000000) 144 90h \x90\r\n    2 (00000002) 195 C3h \xC3\r\n";
// Position 1, where 90h meets 91h, appears as $00, while the agreeing bytes keep their values.
const std::string PairInclude = "        $90, $00, $C3, \r\n";

void WritePair(const TempDir& dir) {
  dir.write("A.COM", AFile);
  dir.write("B.COM", BFile);
}

// One command line and what it must lead to. The out field is compared with the whole of standard
// output, so a row for a refused option carries the complete abort text.
struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the directory's absolute path
  std::string out;
  int exitCode;
  bool includeWritten;
};

// Takes the arguments by value, so the constant table row stays as it is and the directory, new
// for each row, goes into a copy. Only an "@" at the start counts: "@/B.COM" becomes the
// directory's path followed by "/B.COM".
std::vector<std::string> InDirectory(const TempDir& dir, std::vector<std::string> args) {
  for (std::string& arg : args) {
    if (arg.rfind("@", 0) == 0) arg = dir.path() + arg.substr(1);
  }
  return args;
}

TEST(FrontDoor, ArgumentsAsALinuxUserTypesThem) {
  const ArgumentCase cases[] = {
      {"a path from the root is a mask", {"A.COM", "@/B.COM"}, PairListing, 0, true},
      {"both paths from the root", {"@/A.COM", "@/B.COM"}, PairListing, 0, true},
      {"a mistyped option is refused", {"/DIF", "A.COM", "B.COM"}, AbortLines("Unknown option \"/DIF\""), 149,
       false},
      {"a bare slash is refused", {"/", "A.COM", "B.COM"}, AbortLines("Unknown option \"/\""), 149, false},
      {"another prefix inside names no option", {"/OUTx-out.txt", "A.COM", "B.COM"},
       AbortLines("Unknown option \"/OUTx-out.txt\""), 149, false},
      {"an unknown long option is refused", {"--bogus", "A.COM", "B.COM"}, AbortLines("Unknown option \"--bogus\""),
       149, false},
      {"a keyword followed by more letters still names it", {"/NOHEADER", "A.COM", "B.COM"}, PairListing, 0, true},
      {"a root path whose directory is missing names it", {"/nosuchdir/x", "A.COM", "B.COM"},
       AbortLines("No such directory: /nosuchdir"), 149, false},
      {"-- ends the options", {"--", "-x.com", "B.COM"}, PairListing, 0, true},
      {"--version", {"--version", "A.COM"}, VersionLine() + "\r\n", 0, false},
      {"--help after -- is a mask", {"--", "--help"}, AbortLines("Filemask(s) matched no files."), 149, false},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WritePair(dir);
    // Same bytes as A.COM, so the row that passes this name after "--" must give the same listing
    // as the plain pair.
    dir.write("-x.com", AFile);
    std::vector<std::string> args = {"/NOHEAD", "/NOCFG", "/NODIS"};
    // The row's arguments have to follow the fixed options: one row starts with "--", and an
    // option placed behind that would be taken as a mask.
    for (const std::string& arg : InDirectory(dir, c.args)) args.push_back(arg);
    RunResult r = RunIn(dir, args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.files.count("_outexe.inc"), c.includeWritten ? 1u : 0u);
    EXPECT_EQ(r.files["A.COM"], AFile);
    EXPECT_EQ(r.files["B.COM"], BFile);
  }
}

TEST(FrontDoor, HelpOptionWritesTheScreensAsTheHelpFileGetsThemAndWaitsForNothing) {
  TempDir dir;
  RunResult help = RunIn(dir, {"--help"});
  // Unlike the interactive help, which ends with 1 even when the user simply leaves it.
  EXPECT_EQ(help.exitCode, 0);
  // The same screens the interactive help writes to a file.
  TempDir other;
  // Choice 3 asks for a file name, help.txt answers it, and x leaves the menu.
  RunResult file = RunIn(other, {"/NOHEAD", "/NOCFG"}, "3\nhelp.txt\nx\n");
  EXPECT_EQ(help.out, file.files["help.txt"]);
  // Keeps the comparison above from passing on two empty strings, since the lookup yields an empty
  // string for a file that was not written.
  EXPECT_NE(help.out.find("Available options:\r\n"), std::string::npos);
  EXPECT_NE(help.out.find("Available macro commands (case sensitive):\r\n"), std::string::npos);
}

TEST(FrontDoor, LongNamesReachTheFileSystemWhole) {
  TempDir dir;
  // With "/NAME" in front and "/sig/signature.inc" behind, the option is 5 + 140 + 18 = 163
  // characters long. The directory name itself stays below the 255 bytes that Linux file systems
  // commonly allow, so a failure would come from the program.
  std::string longDir(140, 'd');
  dir.write(longDir + "/A.COM", AFile);
  dir.write(longDir + "/B.COM", BFile);
  // Created beforehand because a run does not make missing directories; it would end with "Path
  // not found".
  dir.mkdir(longDir + "/sig");
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NODIS", "/NAME" + longDir + "/sig/signature.inc", longDir + "/A.COM",
                            longDir + "/B.COM"});
  EXPECT_EQ(r.out, PairListing);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.files[longDir + "/sig/signature.inc"], PairInclude);
}

TEST(FrontDoor, ConfigurationValuesKeepTheirCase) {
  TempDir dir;
  WritePair(dir);
  dir.write("VARNOXEL.CFG", "/NAME=My.Inc\r\n");
  // /NOCFG must stay out of this command line, as the value under test comes from VARNOXEL.CFG.
  RunResult r = RunIn(dir, {"/NOHEAD", "/NODIS", "A.COM", "B.COM"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.files["My.Inc"], PairInclude);
}

// Checked before anything goes into the report file, against every file the
// run names, whether or not the run got as far as opening it.
TEST(FrontDoor, ReportFileIsNeverAFileTheRunNames) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string shownName;
    std::string refusal;
  };
  const std::string compared = " is one of the compared files.";
  const Case cases[] = {
      {"a compared file", {"/OOVER", "/OUTA.COM", "A.COM", "B.COM"}, "A.COM", compared},
      {"a compared file found by a search", {"/OOVER", "/OUTb.com", "*.COM"}, "b.com", compared},
      {"a file a later mask names, the run ending before", {"/OOVER", "/OUTA.COM", "missing.com", "A.COM"}, "A.COM",
       compared},
      {"a file a later search names", {"/OOVER", "/OUTb.com", "missing.com", "*.COM"}, "b.com", compared},
      {"the include file", {"/OVER", "/OUT_outexe.inc", "A.COM", "B.COM"}, "_outexe.inc", " is the Pascal file."},
      {"the YARA file", {"/OVER", "/OUTsig.yar", "/YARAsig.yar", "A.COM", "B.COM"}, "sig.yar", " is the YARA file."},
      {"the ClamAV file", {"/OVER", "/OUTsig.ldb", "/CLAMsig.ldb", "A.COM", "B.COM"}, "sig.ldb",
       " is the ClamAV file."},
      {"the JSON file", {"/OVER", "/OUTrun.json", "/JSONrun.json", "A.COM", "B.COM"}, "run.json",
       " is the JSON file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WritePair(dir);
    // The lower-case name has to be found by the mask *.COM, and the refusal must show it as it is
    // on disk.
    if (c.shownName == "b.com") std::filesystem::rename(dir.path() + "/B.COM", dir.path() + "/b.com");
    std::vector<std::string> args = {"/NOHEAD", "/NOCFG"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunIn(dir, args);
    EXPECT_EQ(r.out, "");
    // With /OUT given, the abort goes to standard error and standard output stays empty.
    EXPECT_EQ(r.err, AbortLines("The output file " + c.shownName + c.refusal));
    EXPECT_EQ(r.exitCode, 149);
    EXPECT_EQ(r.files["A.COM"], AFile);
    // The key has to follow the rename: looking up a name that is not there would add an empty
    // entry and upset the count below.
    EXPECT_EQ(r.files[c.shownName == "b.com" ? "b.com" : "B.COM"], BFile);
    EXPECT_EQ(r.files.size(), 2u);  // no include file, no report file, no JSON file
  }
}

TEST(FrontDoor, HelpTalksToTheTerminalWhileTheReportGoesToAFile) {
  TempDir dir;
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/OUTreport.txt"}, "x\n");
  EXPECT_EQ(r.out, Line("Interactive Varnoxel help system:") +
                       Line("(1) options \xB3 (2) macros \xB3 (3) to file \xB3 (rest) exit") +
                       " \xFE Your selection: " + Line(""));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.files["report.txt"], "");
}

// /dev/full accepts being opened but fails each write as if the disk were full. The message must
// therefore arrive on standard error, and it carries no file name.
TEST(FrontDoor, StandardOutputThatCannotBeWrittenEndsTheRunWith101) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  WritePair(dir);
  RunResult r = RunInShell(dir, "", {"/NOCFG", "A.COM", "B.COM"}, "/dev/full");
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(r.err, "IO error: Disk write error\r\n");
}

// A listing of megabytes goes out a piece at a time, into a file beside the
// comparison: the first piece that cannot be written ends the run as a write
// made there would, with one message, and keeps none of the files the run
// would write.
TEST(FrontDoor, ALongListingThatCannotBeWrittenEndsTheRunWith101) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  // The size-limited listing lives here, so the count of files in the compared directory is not
  // disturbed by it.
  TempDir elsewhere;
  // The two fill bytes differ at each position, and /DIFF lists differing positions, so all 300000
  // of them go into the listing.
  dir.write("A.COM", std::string(300000, '\x11'));
  dir.write("B.COM", std::string(300000, '\x22'));
  struct Target {
    const char* name;
    std::string setup;
    std::string path;
  };
  const std::vector<Target> targets = {
      {"a device that takes nothing", "", "/dev/full"},
      // Writes past 64 KiB fail (the signal that would end the shell's child ignored).
      {"a file that may grow no further", "trap '' XFSZ; ulimit -f 128;", elsewhere.path() + "/listing"},
  };
  for (const Target& target : targets) {
    for (const char* text : {"dos", "native"}) {
      SCOPED_TRACE(std::string(target.name) + ", " + text);
      RunResult r = RunInShell(dir, target.setup + " export VARNOXEL_TEXT=" + text + ";",
                               {"/NOCFG", "/DIFF", "/YARAA.YAR", "A.COM", "B.COM"}, target.path);
      EXPECT_EQ(r.exitCode, 101);
      EXPECT_EQ(r.err, std::string("IO error: Disk write error") + (std::string(text) == "dos" ? "\r\n" : "\n"));
      EXPECT_EQ(r.files.size(), 2u);  // the compared files alone
    }
  }
}

// Looks for names beginning with ".vnx" in the directory itself, not in its subdirectories.
bool HoldsTemporary(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().rfind(".vnx", 0) == 0) return true;
  }
  return false;
}

TEST(FrontDoor, InterruptedRunLeavesNoIncludeFileNorItsTemporary) {
  TempDir dir;
  for (const char* name : {"A.COM", "B.COM"}) {
    std::filesystem::path path = dir.path() + "/" + name;
    // The unnamed stream is closed at the end of this statement, before the file is resized.
    std::ofstream(path).put('\x90');
    std::filesystem::resize_file(path, 1ll << 31);  // sparse: every listed byte takes its time
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it neither returns into the test framework nor flushes
  // output buffers copied from the parent. Code 127 is reached only when chdir or execl failed,
  // and it then fails the exit code check below.
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl(BinaryPath().c_str(), "varnoxel", "/NOCFG", "/PASLEN100000000", "A.COM", "B.COM", nullptr);
    _exit(127);
  }
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = HoldsTemporary(dir.path());
  }
  // Must not end the test here: the child still has to be signalled and reaped. The loop above
  // gives up after 200 waits of 50 ms, about ten seconds.
  EXPECT_TRUE(seen) << "the include file's temporary never appeared";
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  // The program has to catch the signal, clean up and exit by itself with 128 + 2 = 130. Death by
  // the signal's default action would not count as an exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  EXPECT_FALSE(HoldsTemporary(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/_outexe.inc"));
}

}  // namespace
}  // namespace vnxtest
