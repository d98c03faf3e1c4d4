// The include file: its name checks, its exact layout, the refusal of an
// existing file, the free-space check and failed writes.
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options/include_name.h"
#include "options/settings.h"
#include "support/e2e.h"
#include "support/run_end.h"
#include "support/run_state.h"

namespace vnxtest {
namespace {

// ---------------------------------------------------------------- SetPascalName

// A colon is an ordinary character of a name here: there are no drives.
TEST(PascalName, DirectoryPartAndFilePart) {
  // An empty name, or one ending in either separator, is a directory part and gets the default
  // file name appended; anything else is stored as it stands. So "sub/" becomes "sub/_outexe.inc",
  // while "C:" ends in no separator and stays "C:".
  const std::pair<const char*, const char*> rows[] = {
      {"", "_outexe.inc"},
      {"C:", "C:"},
      {"C:\\", "C:\\_outexe.inc"},
      {"C:\\OUT\\", "C:\\OUT\\_outexe.inc"},
      {"AB:X", "AB:X"},
      {":X", ":X"},
      {"\\SIG.INC", "\\SIG.INC"},
      {"X", "X"},
      {"sub/", "sub/_outexe.inc"},
      {"/a\\b/c.inc", "/a\\b/c.inc"},
      {"C:X:Y", "C:X:Y"},
  };
  for (const auto& [name, stored] : rows) {
    SCOPED_TRACE(name);
    StartFreshRun();
    SetPascalName(name);
    EXPECT_EQ(RunSettings().PascalFileName, stored);
  }
  StartFreshRun();
}

TEST(PascalName, DoubledSeparatorEndsTheRun) {
  // Two neighbouring separators are refused wherever they stand and in whichever mix: "a\/b" and
  // "C:/\" count as doubled too.
  for (const char* name : {"C:\\OUT\\\\X", "\\\\X", "a//b", "a\\/b", "C:/\\"}) {
    SCOPED_TRACE(name);
    StartFreshRun();
    // A refusal arrives as a thrown RunEnded, so the line behind the call is reached only when the
    // name was accepted. ADD_FAILURE does not leave the test, so the remaining names are still
    // tried.
    try {
      SetPascalName(name);
      ADD_FAILURE() << "accepted";
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.exitCode, 149);
    }
    EXPECT_EQ(RunSettings().PascalFileName, "_outexe.inc");
  }
  StartFreshRun();
}

TEST(PascalName, LongNameIsKeptWhole) {
  StartFreshRun();
  SetPascalName(std::string(250, 'd') + "\\");
  EXPECT_EQ(RunSettings().PascalFileName, std::string(250, 'd') + "\\_outexe.inc");
  StartFreshRun();
}

// ---------------------------------------------------------------- runs

const std::string Indent(8, ' ');

std::string Hex(uint8_t value) {
  const char* digits = "0123456789ABCDEF";
  // Starting from a std::string makes each + append; a bare "$" plus a char would be pointer
  // arithmetic. 204 splits into 12 and 12, hence "$CC".
  return std::string("$") + digits[value >> 4] + digits[value & 15];
}

// Byte i of the compared files.
uint8_t ValueAt(size_t i) { return static_cast<uint8_t>(i * 37 + 11); }

std::string EqualBytes(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(ValueAt(i));
  return bytes;
}

// Entries from..to-1, each followed by ", ".
std::string Entries(size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text += Hex(ValueAt(i)) + ", ";
  return text;
}

RunResult CompareEqual(const TempDir& dir, size_t count, std::vector<std::string> options) {
  dir.write("A.COM", EqualBytes(count));
  dir.write("B.COM", EqualBytes(count));
  std::vector<std::string> args = {"/NOHEAD", "/NOCFG"};
  // No listing, except where NOPAS (which excludes NOCON) is asked for.
  if (std::find(options.begin(), options.end(), "/NOPAS") == options.end()) args.push_back("/NOCON");
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("A.COM");
  args.push_back("B.COM");
  return RunIn(dir, args);
}

TEST(PascalLayout, EntriesLinesAndTheLimit) {
  const std::string eol = "\r\n";
  struct Row {
    const char* label;
    size_t equal;
    std::vector<std::string> options;
    std::string file;
  };
  // A line holds 14 entries, and the line end and next indent follow the 14th at once, so 14 or 28
  // entries leave a last line of blanks only. The entry that reaches the limit has no comma; below
  // the limit the last one keeps it. Without PASLEN the limit is 80: five full lines and a sixth
  // with entries 70 to 79.
  const Row rows[] = {
      {"3 entries", 3, {}, Indent + "$0B, $30, $55, " + eol},
      {"14 entries below the limit", 14, {}, Indent + Entries(0, 14) + eol + Indent + eol},
      {"14 entries, limit 14", 14, {"/PASLEN14"}, Indent + Entries(0, 13) + Hex(ValueAt(13)) + eol + Indent + eol},
      {"80 entries, limit 80", 80, {},
       Indent + Entries(0, 14) + eol + Indent + Entries(14, 28) + eol + Indent + Entries(28, 42) + eol + Indent +
           Entries(42, 56) + eol + Indent + Entries(56, 70) + eol + Indent + Entries(70, 79) + Hex(ValueAt(79)) +
           eol},
      {"bytes beyond the limit are dropped", 200, {},
       Indent + Entries(0, 14) + eol + Indent + Entries(14, 28) + eol + Indent + Entries(28, 42) + eol + Indent +
           Entries(42, 56) + eol + Indent + Entries(56, 70) + eol + Indent + Entries(70, 79) + Hex(ValueAt(79)) +
           eol},
      {"limit 28 of 100", 100, {"/PASLEN28"},
       Indent + Entries(0, 14) + eol + Indent + Entries(14, 27) + Hex(ValueAt(27)) + eol + Indent + eol},
      {"limit 1", 20, {"/PASLEN1"}, Indent + "$0B" + eol},
      {"limit above the bytes", 30, {"/PASLEN100"},
       Indent + Entries(0, 14) + eol + Indent + Entries(14, 28) + eol + Indent + Entries(28, 30) + eol},
      {"limit in hexadecimal", 5, {"/PASLEN$4"}, Indent + Entries(0, 3) + Hex(ValueAt(3)) + eol},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row needs a fresh directory: an include file left by the row before would be refused.
    TempDir dir;
    RunResult r = CompareEqual(dir, row.equal, row.options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.files["_outexe.inc"], row.file);
  }
}

TEST(PascalLayout, LongSignatureSpansManyBlocks) {
  // 10000 entries: the file is written out block by block and whole at the end.
  TempDir dir;
  RunResult r = CompareEqual(dir, 10000, {"/PASLEN10000"});
  ASSERT_EQ(r.exitCode, 0);
  const std::string& file = r.files["_outexe.inc"];
  std::string expected = Indent;
  for (size_t i = 0; i < 10000; ++i) {
    // Only entry 9999 reaches the limit and goes without a separator. With 14 to a line, 9996
    // entries fill 714 lines and the last line holds four.
    expected += Hex(ValueAt(i)) + (i + 1 < 10000 ? ", " : "");
    if ((i + 1) % 14 == 0) expected += "\r\n" + Indent;
  }
  EXPECT_EQ(file, expected + "\r\n");
}

TEST(PascalLayout, MagicNumberStandsForDifferingBytes) {
  TempDir dir;
  // The literal is split because C is a hexadecimal digit: "\x01C" would be read as one escape.
  dir.write("A.COM", std::string("AB\x01" "C"));
  dir.write("B.COM", std::string("AB\x02" "C"));
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NOCON", "/MAGIC204", "/NAMEOut.Inc", "A.COM", "B.COM"});
  EXPECT_EQ(r.exitCode, 0);
  // Position 2 differs (1 against 2) and takes the magic number 204, $CC. Four entries are below
  // the limit, so the last keeps its comma.
  EXPECT_EQ(r.files["Out.Inc"], "        $41, $42, $CC, $43, \r\n");
  EXPECT_EQ(r.files.count("_outexe.inc"), 0u);
}

TEST(PascalFile, ExistingFileIsRefusedAndLeftUntouched) {
  // The length is given because the string holds a zero byte, where a plain literal would end.
  const std::string old = std::string("mine\0\xFF\r\n", 8);
  struct Row {
    const char* label;
    std::vector<std::string> options;
    std::string existing;  // the file that exists beforehand
    std::string out;
    int exitCode;
    std::string written;   // the include file written, "" for none
  };
  // Only OVER lets the run replace the file. The NOPAS row writes no include file, so the existing
  // one is no obstacle and the listing comes out. The messages show the name as given, with its
  // backslash, though the file lies under "sub/".
  const Row rows[] = {
      {"no OVER", {}, "_outexe.inc", AbortLines("The output file _outexe.inc already exists."), 149, ""},
      {"a colon is part of the name", {"/NAMEc:"}, "c:", AbortLines("The output file c: already exists."), 149, ""},
      {"directory part", {"/NAMEsub\\"}, "sub/_outexe.inc",
       AbortLines("The output file sub\\_outexe.inc already exists."), 149, ""},
      {"OVER switched off", {"/OVER-"}, "_outexe.inc", AbortLines("The output file _outexe.inc already exists."),
       149, ""},
      {"OVER", {"/OVER"}, "_outexe.inc", "", 0, "_outexe.inc"},
      {"NOPAS", {"/NOPAS", "/NODIS"}, "_outexe.inc",
       "    0 (00000000)  11 0Bh  \r\n    1 (00000001)  48 30h 0\r\n    2 (00000002)  85 55h U\r\n", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    dir.write(row.existing, old);
    RunResult r = CompareEqual(dir, 3, row.options);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.exitCode, row.exitCode);
    if (row.written.empty()) {
      EXPECT_EQ(r.files[row.existing], old);
      EXPECT_EQ(r.files.size(), 3u);
    } else {
      EXPECT_EQ(r.files[row.written], Indent + "$0B, $30, $55, \r\n");
    }
  }
}

TEST(PascalFile, NamesReachTheFileSystemWithEitherSeparator) {
  const std::pair<const char*, const char*> rows[] = {
      {"/NAMEsub\\sig.inc", "sub/sig.inc"},
      {"/NAMEsub/", "sub/_outexe.inc"},
      {"/NAMEx:sub\\", "x:sub/_outexe.inc"},  // a colon is part of the name here
      {"/NAMEX", "X"},
  };
  for (const auto& [option, path] : rows) {
    SCOPED_TRACE(option);
    TempDir dir;
    // Both directories must exist beforehand, since the program does not make them: a missing one
    // ends the run with code 3.
    dir.mkdir("sub");
    dir.mkdir("x:sub");
    RunResult r = CompareEqual(dir, 3, {option});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.files[path], Indent + "$0B, $30, $55, \r\n");
    EXPECT_EQ(r.files.size(), 3u);
  }
}

TEST(PascalFile, FileThatCannotBeCreatedEndsTheRunWithItsCode) {
  struct Row {
    const char* option;
    std::string out;
    int exitCode;
  };
  const Row rows[] = {
      {"/NAMEnodir\\x.inc", "IO error: Path not found - nodir\\x.inc\r\n", 3},
      // A directory of that name is no existing file; creating it is refused.
      {"/NAMEsub", "IO error: File access denied - sub\r\n", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    TempDir dir;
    dir.mkdir("sub");
    RunResult r = CompareEqual(dir, 3, {row.option});
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_EQ(r.files.size(), 2u);
  }
}

TEST(PascalFile, KeptOrDeletedAtTheEndInExtendedMode) {
  struct Row {
    const char* label;
    std::string second;
    std::string lastLine;
    bool kept;
  };
  // In the second row $0B, $30 and $55 each meet $FF, so no position is equal and the include file
  // is gone at the end.
  const Row rows[] = {
      {"equal bytes", EqualBytes(3), "Closing Pascal file", true},
      {"no equal byte", "\xFF\xFF\xFF", "Deleting Pascal file - no equal bytes were found", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    dir.write("A.COM", EqualBytes(3));
    dir.write("B.COM", row.second);
    RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/EXT", "A.COM", "B.COM"});
    EXPECT_EQ(r.exitCode, 0);
    std::string tail = Line(row.lastLine);
    // Without this check a short output would wrap the unsigned difference below to a huge
    // position, and substr would throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.files.count("_outexe.inc"), row.kept ? 1u : 0u);
  }
}

bool ReportsNoFreeSpace(const char* directory) {
  struct statvfs info {};
  // f_bavail counts the blocks an ordinary user may still take. A failed call answers false, so
  // the caller skips its test instead of failing.
  return statvfs(directory, &info) == 0 && info.f_bavail == 0;
}

// The comparison still runs; the run's end says the file was not written, exit 101.
TEST(PascalFile, DriveWithoutFreeSpaceTurnsPascalOutputOffAndFails) {
  // /proc answers "0 bytes free" on Linux.
  if (!ReportsNoFreeSpace("/proc")) GTEST_SKIP() << "no file system without free space";
  const std::pair<const char*, const char*> rows[] = {
      {"/NAME/proc/sig.inc", "Sorry, no space for writing on this drive"},
      {"/NAME\\proc\\sig.inc", "Sorry, no space for writing on this drive"},
  };
  for (const auto& [option, message] : rows) {
    SCOPED_TRACE(option);
    TempDir dir;
    RunResult r = CompareEqual(dir, 3, {"/EXT", option});
    EXPECT_EQ(r.exitCode, 101);
    EXPECT_NE(r.out.find(Line(message)), std::string::npos);
    std::string name = std::string(option).substr(5);
    EXPECT_TRUE(r.out.ends_with(Line("No space for writing the Pascal file " + name))) << r.out;
    // With Pascal output turned off, the end of the run has no include file to close or delete.
    EXPECT_EQ(r.out.find("Closing Pascal file"), std::string::npos);
    EXPECT_EQ(r.out.find("Deleting Pascal file"), std::string::npos);
    EXPECT_EQ(r.files.size(), 2u);
  }
  // Without EXT only the failure is said.
  TempDir dir;
  RunResult r = CompareEqual(dir, 3, {"/NAME/proc/sig.inc"});
  EXPECT_EQ(r.out, Line("No space for writing the Pascal file /proc/sig.inc"));
  EXPECT_EQ(r.exitCode, 101);
}

TEST(PascalFile, LinkNamedLikeTheIncludeFileIsReplacedNotFollowed) {
  TempDir dir;
  // Writes to /dev/full fail for lack of space, so exit 0 already shows that the link was not
  // followed. The link does not count as an existing file either: no OVER is given here.
  std::filesystem::create_symlink("/dev/full", dir.path() + "/_outexe.inc");
  RunResult r = CompareEqual(dir, 3, {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path() + "/_outexe.inc"));
  EXPECT_EQ(r.files["_outexe.inc"].substr(0, 13), Indent + "$0B, ");
}

// Runs the binary in the directory with a file size limit of `blocks` (as
// `ulimit -f` counts them) and SIGXFSZ ignored, so that a write past the limit
// fails instead of ending the process.
RunResult RunWithFileSizeLimit(const TempDir& dir, int blocks, const std::vector<std::string>& args) {
  // Ignored signals stay ignored in the program the shell starts, and && keeps it from running if
  // the limit could not be set.
  return RunInShell(dir, "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + " &&", args);
}

TEST(PascalFile, FailedWriteAfterTheFirstBlockEndsTheRunWithCode101) {
  // A file size limit of a few blocks: the entries of the first comparison
  // block no longer fit.
  TempDir dir;
  dir.write("A.COM", EqualBytes(3000));
  dir.write("B.COM", EqualBytes(3000));
  // PASLEN5000 lies above the 3000 entries, so all are wanted: at five characters each about 15000
  // bytes, against 4 blocks of 512, or 2048.
  RunResult r = RunWithFileSizeLimit(dir, 4, {"/NOHEAD", "/NOCFG", "/NOCON", "/PASLEN5000", "A.COM", "B.COM"});
  ASSERT_NE(r.exitCode, -1);
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(r.out, "IO error: Disk write error - _outexe.inc\r\n");
  // The include file appears whole or not at all: neither it nor its temporary is left.
  EXPECT_EQ(r.files.count("_outexe.inc"), 0u);
  EXPECT_EQ(r.files.size(), 2u);
}

TEST(PascalFile, FailedCloseAtTheNormalEndRunsTheShutdownOnce) {
  // The entries fit the file size limit; the line end written at the close does not.
  TempDir dir;
  dir.write("A.COM", EqualBytes(300));
  dir.write("B.COM", EqualBytes(300));
  // The numbers meet exactly. 268 entries take 268 * 5 - 2 = 1338 characters; with the first
  // indent of 8 and 19 breaks of 10 (line end and indent) that is 1536, three blocks of 512. The
  // final line end would need two bytes more. Another PASLEN or layout moves the failure away from
  // the close.
  RunResult r = RunWithFileSizeLimit(dir, 3, {"/NOHEAD", "/NOCFG", "/EXT", "/NOCON", "/PASLEN268", "A.COM", "B.COM"});
  ASSERT_NE(r.exitCode, -1);
  EXPECT_EQ(r.exitCode, 101);
  // The error line must be the very last: a second shutdown would print its lines behind it, and
  // the comparison of the tail would fail.
  std::string expectedEnd = Line("all done") + Line("Found 268 equal bytes") + Line("Closing 2 file(s)") +
                            "IO error: Disk write error - _outexe.inc\r\n";
  ASSERT_GE(r.out.size(), expectedEnd.size());
  EXPECT_EQ(r.out.substr(r.out.size() - expectedEnd.size()), expectedEnd);
}

// Overwriting the include file never reaches a compared file, whether the
// name comes from the command line or from a configuration file.
TEST(PascalFile, IncludeFileNamingAComparedFileIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config;
    std::string shownName;
  };
  // OVER is set in all three cases, so the refusal does not come from the check for an existing
  // file. "sub/../A.COM" differs from "A.COM" as text but leads to the same file, so comparing the
  // names alone would miss it.
  const Case cases[] = {
      {"command line", {"/NOHEAD", "/NOCFG", "/NAMEA.COM", "/OVER", "A.COM", "B.COM"}, "", "A.COM"},
      {"configuration file", {"/NOHEAD", "/OVER", "A.COM", "B.COM"}, "/NAME=B.COM\r\n", "B.COM"},
      {"another name of the file", {"/NOHEAD", "/NOCFG", "/NAMEsub/../A.COM", "/OVER", "A.COM", "B.COM"}, "",
       "sub/../A.COM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.mkdir("sub");
    dir.write("A.COM", "\x90\x90\xC3");
    dir.write("B.COM", "\x90\x91\xC3");
    if (!c.config.empty()) dir.write("VARNOXEL.CFG", c.config);
    RunResult r = RunIn(dir, c.args);
    EXPECT_EQ(r.out, AbortLines("The output file " + c.shownName + " is one of the compared files."));
    EXPECT_EQ(r.exitCode, 149);
    EXPECT_EQ(r.files["A.COM"], std::string("\x90\x90\xC3"));
    EXPECT_EQ(r.files["B.COM"], std::string("\x90\x91\xC3"));
  }
}

}  // namespace
}  // namespace vnxtest
