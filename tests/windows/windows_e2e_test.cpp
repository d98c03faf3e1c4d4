// Whole runs of the Windows program under wine: files opened through the
// Windows platform layer, masks searched in the directory's own order, drive
// and backslash paths completed from the current directory of each drive,
// files written, exit codes, and the console's code page.
//
// VARNOXEL_BIN names a script that runs varnoxel.exe under wine; VARNOXEL_EXE
// names varnoxel.exe itself. Wine shows the Unix root as drive Z:, so a
// temporary directory /tmp/x is Z:\tmp\x to the program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "output/opcode_names.h"
#include "support/e2e.h"
#include "support/terminal.h"
#include "support/text.h"

namespace vnxtest {
namespace {

// The directory as the program sees it, without a trailing "\".
std::string WinDir(const TempDir& dir) {
  std::string path = "Z:" + dir.path();
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string IOErrorLine(const std::string& text, const std::string& context) {
  return "IO error: " + text + " - " + context.substr(0, 67) + "\r\n";
}

std::string EqualLine(int32_t offset, uint8_t v) {
  std::string line = IntToTextW(offset, 5) + " (" + HexLong(static_cast<uint32_t>(offset)) + ") " + IntToTextW(v, 3) +
                     " " + HexByte(v) + "h ";
  line += v < 0x20 ? ' ' : static_cast<char>(v);
  return line + OpcodeColumn(v) + "\r\n";
}

const std::string Data("\x90\x41\x80\xCD\x20", 5);

// A program named by an environment variable, as Windows sees its path; empty when the variable is not set.
std::string WinPathOf(const char* variable) {
  const char* exe = std::getenv(variable);
  if (exe == nullptr) return "";
  std::string path = "Z:" + std::string(exe);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string ProgramWinPath() { return WinPathOf("VARNOXEL_EXE"); }

// A command line of the Windows command interpreter, run in the directory.
Captured RunInCmd(Sink sink, const TempDir& dir, const std::string& command) {
  return RunToSink(sink, dir, "wine", {"cmd", "/c", command}, {"LANG=C.UTF-8"});
}

TEST(WindowsRun, TwoEqualFilesGiveTheListingAndTheIncludeFile) {
  TempDir dir;
  dir.write("A.COM", Data);
  dir.write("B.COM", Data);
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "a.com", "B.COM"});
  std::string listing;
  for (int32_t i = 0; i < 5; ++i) listing += EqualLine(i, static_cast<uint8_t>(Data[static_cast<size_t>(i)]));
  EXPECT_EQ(r.out, listing);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.files["_outexe.inc"], "        $90, $41, $80, $CD, $20, \r\n");
}

// The Windows program decodes instructions: /ASM shows them in the listing's
// last column, ".." inside an instruction.
TEST(WindowsRun, AsmListingShowsTheDecodedInstructions) {
  TempDir dir;
  dir.write("A.COM", Data);
  dir.write("B.COM", Data);
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/ASM", "A.COM", "B.COM"});
  const char* columns[] = {"nop", "inc cx", "or ch, 0x20", "..", ".."};
  std::string listing;
  for (int32_t i = 0; i < 5; ++i) {
    std::string line = EqualLine(i, static_cast<uint8_t>(Data[static_cast<size_t>(i)]));
    listing += line.substr(0, line.find('\xB3') + 2) + columns[i] + "\r\n";
  }
  EXPECT_EQ(r.out, listing);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.files["_outexe.inc"], "        $90, $41, $80, $CD, $20, \r\n");
}

TEST(WindowsRun, FilesNamedDirectlyAreCompletedFromTheCurrentDirectory) {
  TempDir dir;
  dir.write("A.COM", Data);
  dir.write("SUB/B.COM", Data);
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/EXT", "/NOPAS", "a.com", "sub\\b.com"});
  EXPECT_EQ(OpenedNames(r.out), (std::vector<std::string>{WinDir(dir) + "\\A.COM", WinDir(dir) + "\\SUB\\B.COM"}));
  EXPECT_EQ(r.exitCode, 0);
}

TEST(WindowsRun, DrivePrefixedAndRootRelativeMasks) {
  TempDir dir;
  dir.write("A.COM", Data);
  std::string full = WinDir(dir) + "\\A.COM";
  std::string typed = UpperText(full);  // masks are upper-cased, and so is a Name taken from them
  const struct {
    const char* name;
    std::string mask;
    std::string opened;
  } cases[] = {
      {"absolute with drive", full, typed},
      {"relative to the current directory of drive Z", "Z:a.com", full},
      {"relative to the root of the current drive", full.substr(2), typed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/EXT", "/NOPAS", c.mask});
    EXPECT_EQ(OpenedNames(r.out), std::vector<std::string>{c.opened});
    EXPECT_EQ(r.exitCode, 0);
  }
}

TEST(WindowsRun, FailuresToOpenEndTheRunWithTheSystemsCode) {
  TempDir dir;
  dir.mkdir("DIR.COM");
  const struct {
    const char* name;
    std::string mask;
    std::string line;
    int code;
  } cases[] = {
      {"missing file", "missing.com", IOErrorLine("File not found", WinDir(dir) + "\\MISSING.COM"), 2},
      {"missing directory", "nodir\\a.com", IOErrorLine("Path not found", WinDir(dir) + "\\NODIR\\A.COM"), 3},
      {"a directory named as a file", "dir.com", IOErrorLine("File access denied", WinDir(dir) + "\\DIR.COM"), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", c.mask});
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(r.exitCode, c.code);
  }
}

// Names searched by a mask come in the directory's own order (NTFS, and wine,
// list a directory sorted by name), whatever the order of creation; ten plain
// files are taken, an eleventh is refused before any file is opened.
TEST(WindowsRun, AWildcardMaskTakesTenPlainFilesInTheSearchOrder) {
  TempDir dir;
  for (const char* name : {"F07", "F03", "F10", "F01", "F05", "F02", "F09", "F04", "F08", "F06"}) {
    dir.write(std::string(name) + ".COM", Data);
  }
  dir.mkdir("F00.COM");
  dir.write("F000.COM", "");
  dir.write("G.COM", Data);
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/EXT", "/NOPAS", "f*.com"});
  std::vector<std::string> expected;
  for (int i = 1; i <= 10; ++i) expected.push_back(WinDir(dir) + "\\F" + (i < 10 ? "0" : "") + std::to_string(i) + ".COM");
  EXPECT_EQ(OpenedNames(r.out), expected);
  EXPECT_NE(r.out.find(Line("Scanning for \"F*.COM\"")), std::string::npos);
  EXPECT_NE(r.out.find(Line("Cannot analyze the file F000.COM because it is empty (0 bytes)")), std::string::npos);
  EXPECT_EQ(r.exitCode, 0);

  dir.write("F11.COM", Data);
  r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NOPAS", "f*.com"});
  EXPECT_EQ(r.out, AbortLines("The masks name 11 files; at most 10 can be compared."));
  EXPECT_EQ(r.exitCode, 149);
}

TEST(WindowsRun, ASearchFindsNamesWhateverTheirCaseAndShowsThemAsStored) {
  TempDir dir;
  dir.write("lower.com", Data);
  dir.write("SUB/Mixed.Com", Data);
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/EXT", "/NOPAS", "LOWER", "sub\\*.COM"});
  EXPECT_EQ(OpenedNames(r.out),
            (std::vector<std::string>{WinDir(dir) + "\\lower.com", WinDir(dir) + "\\SUB\\Mixed.Com"}));
  EXPECT_EQ(r.exitCode, 0);
}

TEST(WindowsRun, ExitCodesOfTheOtherWaysARunEnds) {
  TempDir dir;
  dir.write("A.COM", Data);
  const struct {
    const char* name;
    std::string config;
    std::vector<std::string> args;
    std::string out;
    int code;
  } cases[] = {
      {"no file matched", "", {"/NOCFG", "/NOHEAD", "Q*.COM"}, AbortLines("Filemask(s) matched no files."), 149},
      {"refused option", "", {"/NOCFG", "/NOHEAD", "/SETIP70000", "A.COM"},
       AbortLines("Invalid value for option SETIP. Valid values are between 0 and 65535."), 149},
      {"configuration file error", "/BOGUS\r\n", {"/NOHEAD", "A.COM"},
       "\r\nError in configuration file line 1:\r\nUnknown switch \"BOGUS\"\r\n\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run;
    run.write("A.COM", Data);
    if (!c.config.empty()) run.write("VARNOXEL.CFG", c.config);
    RunResult r = RunIn(run, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.code);
  }
}

TEST(WindowsRun, TheHelpEndsWithCodeOneAtTheEndOfInput) {
  TempDir dir;
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD"});
  EXPECT_NE(r.out.find(Line("Interactive Varnoxel help system:")), std::string::npos);
  EXPECT_EQ(r.exitCode, 1);
}

TEST(WindowsRun, TheConfigurationFileAndTheWrittenFilesUseWindowsPaths) {
  TempDir dir;
  dir.write("A.COM", Data);
  dir.write("B.COM", Data);
  dir.mkdir("OUT");
  dir.write("VARNOXEL.CFG", "; options for every run\r\n/NOHEAD\r\n");
  RunResult r = RunIn(dir, {"/NAMEOUT\\SIG.INC", "/OUTOUT\\LIST.TXT", "A.COM", "B.COM"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 0);
  std::string listing;
  for (int32_t i = 0; i < 5; ++i) listing += EqualLine(i, static_cast<uint8_t>(Data[static_cast<size_t>(i)]));
  EXPECT_EQ(r.files["OUT/LIST.TXT"], listing);
  EXPECT_EQ(r.files["OUT/SIG.INC"], "        $90, $41, $80, $CD, $20, \r\n");
}

// On a console the program shows its bytes in code page 437 whatever page the
// console had, and gives the console its page back at the end. Wine's console
// on a pseudo-terminal passes the characters on in UTF-8.
TEST(WindowsRun, EachDriveHasItsOwnCurrentDirectory) {
  std::string program = ProgramWinPath();
  if (program.empty()) GTEST_SKIP() << "VARNOXEL_EXE is not set";
  TempDir dir;
  // "cd" with another drive sets that drive's current directory only.
  Captured r = RunInCmd(Sink::File, dir, "cd C:\\windows & " + program + " /NOCFG /NOHEAD c:nosuch.com");
  EXPECT_EQ(r.out, IOErrorLine("File not found", "C:\\windows\\NOSUCH.COM"));
  EXPECT_EQ(r.exitCode, 2);
}

TEST(WindowsRun, CommandLineConventionsAndTheReportFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exitCode;
  };
  std::string listing;
  for (int32_t i = 0; i < 5; ++i) listing += EqualLine(i, static_cast<uint8_t>(Data[static_cast<size_t>(i)]));
  const Case cases[] = {
      {"a mistyped option is refused", {"/DIF", "A.COM", "B.COM"}, AbortLines("Unknown option \"/DIF\""), "", 149},
      {"-- ends the options", {"--", "-X.COM", "B.COM"}, listing, "", 0},
      {"--version", {"--version"}, VersionLine() + "\r\n", "", 0},
      {"the report file is a compared file", {"/OOVER", "/OUTA.COM", "A.COM", "B.COM"}, "",
       AbortLines("The output file A.COM is one of the compared files."), 149},
      {"the report file is a file a later mask names", {"/OOVER", "/OUTA.COM", "MISSING.COM", "A.COM"}, "",
       AbortLines("The output file A.COM is one of the compared files."), 149},
      {"the report file is the YARA file", {"/OVER", "/OUTSIG.YAR", "/YARASIG.YAR", "A.COM", "B.COM"}, "",
       AbortLines("The output file SIG.YAR is the YARA file."), 149},
      {"an existing report file without OOVER", {"/OUTB.COM", "A.COM"},
       AbortLines("The output file B.COM already exists."), "", 149},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.COM", Data);
    dir.write("B.COM", Data);
    dir.write("-X.COM", Data);
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunIn(dir, args);
    EXPECT_EQ(r.out, c.out);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.files["A.COM"], Data);
  }
}

TEST(WindowsRun, RuleFilesAreNamedOnTheCommandLineOnly) {
  for (const char* keyword : {"YARA", "CLAM"}) {
    SCOPED_TRACE(keyword);
    TempDir dir;
    dir.write("A.COM", Data);
    dir.write("B.COM", Data);
    dir.write("VARNOXEL.CFG", std::string("/") + keyword + "=C:\\X.TXT\r\n");
    RunResult r = RunIn(dir, {"/NOHEAD", "A.COM", "B.COM"});
    EXPECT_EQ(r.out, std::string("\r\nError in configuration file line 1:\r\nThe option ") + keyword +
                         " is not allowed in the configuration file.\r\n\r\n");
    EXPECT_EQ(r.exitCode, 1);
  }
}

// Two written files that are one file on Windows: names differ in case, by a
// drive or a ".\" only. Refused before the comparison, every file as it was.
TEST(WindowsRun, TwoWrittenNamesOfOneFileAreRefused) {
  const struct {
    const char* name;
    std::vector<std::string> names;
    const char* refusal;
  } cases[] = {
      {"case", {"/NOPAS", "/YARAsame.sig", "/CLAMSAME.SIG"}, "is also the ClamAV file."},
      {"drive", {"/NOPAS", "/YARAa.yar", "/CLAMZ:a.yar"}, "is also the ClamAV file."},
      {"dot directory", {"/NAMEa.x", "/YARA.\\a.x"}, "is also the YARA file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.COM", Data);
    dir.write("B.COM", Data);
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    args.insert(args.end(), {"A.COM", "B.COM"});
    RunResult r = RunIn(dir, args);
    EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 149);
    EXPECT_EQ(r.files.size(), 2u);
  }
}

TEST(WindowsRun, APlantedConfigurationFileNamesNoIncludeFileElsewhere) {
  for (const char* name : {"C:\\VICTIM.TXT", "..\\VICTIM.TXT", "SUB\\SIG.INC", "D:SIG.INC"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write("A.COM", Data);
    dir.write("B.COM", Data);
    dir.mkdir("SUB");
    dir.write("VARNOXEL.CFG", std::string("/NAME=") + name + "\r\n/OVER\r\n");
    RunResult r = RunIn(dir, {"/NOHEAD", "A.COM", "B.COM"});
    EXPECT_EQ(r.out, std::string("\r\nError in configuration file line 1:\r\n") +
                         "A configuration file in the current directory may only name a pascal file in it: " + name +
                         "\r\n\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.files.size(), 3u);
  }
}

// On a console the program shows its bytes in code page 437 whatever page the
// console had, and gives the console its page back at the end. Wine's console
// on a pseudo-terminal passes the characters on in UTF-8.
// The JSON report of the Windows program: the same account, the names as it shows them.
TEST(WindowsRun, JsonReportOfARunAndOfAnAbort) {
  struct Case {
    const char* name;
    std::vector<std::string> masks;
    int exitCode;
    size_t files;
  };
  const Case cases[] = {
      {"a run", {"A.COM", "B.COM"}, 0, 2},
      {"an abort", {"A.COM", "NOTHERE.COM"}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.COM", Data);
    dir.write("B.COM", Data);
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/NOPAS", "/JSONR.JSON"};
    args.insert(args.end(), c.masks.begin(), c.masks.end());
    RunResult r = RunIn(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    ASSERT_EQ(r.files.count("R.JSON"), 1u) << r.out;
    nlohmann::json report = nlohmann::json::parse(r.files["R.JSON"]);
    EXPECT_EQ(report["exit_code"], c.exitCode);
    ASSERT_EQ(report["files"].size(), c.files);
    EXPECT_EQ(report["files"][0]["name"], WinDir(dir) + "\\A.COM");
    EXPECT_EQ(report["files"][0]["size"], Data.size());
  }
}

TEST(WindowsConsole, TheProgramWritesInCodePage437AndRestoresTheConsolesPage) {
  std::string program = ProgramWinPath(), probe = WinPathOf("VARNOXEL_CONSOLE_PAGE");
  if (program.empty() || probe.empty()) GTEST_SKIP() << "VARNOXEL_EXE or VARNOXEL_CONSOLE_PAGE is not set";
  TempDir dir;
  dir.write("A.COM", std::string("\x80\xE1", 2));
  dir.write("B.COM", std::string("\x80\xE1", 2));
  Captured shown = RunInCmd(Sink::Terminal, dir,
                            "chcp 1252 >nul & " + program + " /NOCFG /NOPAS /NODIS A.COM B.COM & " + probe);
  // The console's cursor and erase sequences are no part of the text, and it
  // may draw a blank as a cursor move: blanks are left out on both sides.
  std::string text = std::regex_replace(shown.out, std::regex("\x1B\\[[?0-9;]*[A-Za-z]| "), "");
  // The banner's bullet and separator, and the character column: 80h is C
  // cedilla and E1h sharp s in code page 437 (a euro sign and a in 1252).
  EXPECT_NE(text.find("\xE2\x96\xA0\xE2\x94\x80\xE2\x94\x80"), std::string::npos) << text;
  EXPECT_NE(text.find("12880h\xC3\x87"), std::string::npos) << text;
  EXPECT_NE(text.find("225E1h\xC3\x9F"), std::string::npos) << text;
  EXPECT_NE(text.find("console-output-code-page=1252"), std::string::npos) << text;
}

}  // namespace
}  // namespace vnxtest
