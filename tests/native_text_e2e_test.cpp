// The native text form on Linux: UTF-8 with LF line ends on a terminal, a pipe
// and the report file; the lines that end a run on standard error; names as
// typed or found; the progress line of a long comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/terminal.h"

namespace vnxtest {
namespace {

const std::vector<std::string> Native = {"VARNOXEL_TEXT=native", "LANG=C"};
const char* const AFile = "\xB8\x01\x4C\xCD\x21\x90";
const char* const BFile = "\xB8\x02\x4C\xCD\x21\x91";
const std::string Bullet = " \xE2\x96\xA0 ";  // U+25A0, the bullet FEh of code page 437

void WritePair(const TempDir& dir) {
  dir.write("A.COM", AFile);
  dir.write("B.COM", BFile);
}

// Valid UTF-8, with no CR anywhere and no byte of the DOS form's upper half left alone.
bool IsNativeText(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') return false;
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(NativeText, TheReportIsUtf8WithLineFeedsWhereverItGoes) {
  const std::vector<std::string> args = {"/NOCFG", "/EXT", "/NOPAS", "A.COM", "B.COM"};
  for (Sink sink : {Sink::Pipe, Sink::Terminal, Sink::File}) {
    SCOPED_TRACE(static_cast<int>(sink));
    TempDir dir;
    WritePair(dir);
    Streams r = RunWithStreams(dir, args, sink, Sink::Pipe, Native);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(IsNativeText(r.out)) << r.out;
    // The banner's frame (C4h) and the bullet as their characters, the listing's lines ending in LF.
    EXPECT_NE(r.out.find(Bullet + "\xE2\x94\x80\xE2\x94\x80"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    2 (00000002)  76 4Ch L   \xE2\x94\x82 dec sp\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(NativeText, TheReportFileIsNativeText) {
  TempDir dir;
  WritePair(dir);
  Streams r = RunWithStreams(dir, {"/NOCFG", "/EXT", "/NOPAS", "/OUTrep.txt", "A.COM", "B.COM"}, Sink::Pipe,
                             Sink::Pipe, Native);
  EXPECT_EQ(r.exitCode, 0);
  std::string report = dir.files()["rep.txt"];
  EXPECT_TRUE(IsNativeText(report));
  EXPECT_NE(report.find(Bullet + "all done\n"), std::string::npos) << report;
}

// Standard output holds the listing and progress messages only; every line
// that ends a run is on standard error.
TEST(NativeText, TheLinesThatEndARunGoToStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // "@" stands for the directory
    int exitCode;
  };
  const Case cases[] = {
      {"a missing file", {"A.COM", "missing.com"}, "IO error: File not found - @/missing.com\n", 2},
      {"a refused value", {"/SETIP70000", "A.COM"},
       Bullet + "Invalid value for option SETIP. Valid values are between 0 and 65535.\n" + Bullet +
           "Aborting Varnoxel\n",
       149},
      {"a mistyped option, with the keyword meant", {"/DIF", "A.COM", "B.COM"},
       Bullet + "Unknown option \"/DIF\"\n" + Bullet + "Did you mean /DIFF?\n" + Bullet + "Aborting Varnoxel\n", 149},
      {"a mistyped long option, with the long option meant", {"--verison"},
       Bullet + "Unknown option \"--verison\"\n" + Bullet + "Did you mean --version?\n" + Bullet +
           "Aborting Varnoxel\n",
       149},
      {"a long option far from both", {"--ext", "A.COM"},
       Bullet + "Unknown option \"--ext\"\n" + Bullet + "Aborting Varnoxel\n", 149},
      {"an option far from every keyword", {"/XYZZY", "A.COM"},
       Bullet + "Unknown option \"/XYZZY\"\n" + Bullet + "Aborting Varnoxel\n", 149},
      {"kinds that differ", {"A.COM", "C.EXE"},
       Bullet + "@/C.EXE is an DOS EXE. The other files are not.\n" + Bullet + "Aborting Varnoxel\n", 149},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WritePair(dir);
    dir.write("C.EXE", std::string("MZ") + std::string(62, '\0'));
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Streams r = RunWithStreams(dir, args, Sink::Pipe, Sink::Pipe, Native);
    std::string err = c.err;
    for (size_t at = err.find('@'); at != std::string::npos; at = err.find('@', at + 1)) err.replace(at, 1, dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

TEST(NativeText, VersionAndHelpEndInLineFeeds) {
  TempDir dir;
  Streams version = RunWithStreams(dir, {"--version"}, Sink::Pipe, Sink::Pipe, Native);
  EXPECT_EQ(version.out, VersionLine() + "\n");
  Streams help = RunWithStreams(dir, {"--help"}, Sink::Pipe, Sink::Pipe, Native);
  EXPECT_TRUE(IsNativeText(help.out));
  EXPECT_NE(help.out.find("Available options:\n"), std::string::npos);
  // Only the native form tells how the program behaves on this system.
  EXPECT_NE(help.out.find("VARNOXEL_TEXT=dos gives the DOS text"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("/etc/varnoxel.cfg"), std::string::npos);
}

// Names as typed (a relative path, an absolute one) or as found by a search, in both text forms.
TEST(NativeText, NamesKeepTheirCase) {
  for (const std::string& form : {std::string("VARNOXEL_TEXT=native"), std::string("VARNOXEL_TEXT=dos")}) {
    SCOPED_TRACE(form);
    TempDir dir;
    dir.write("Wine/NotePad.exe", std::string("MZ") + std::string(62, '\0'));
    dir.write("Wine/Write.EXE", std::string("MZ") + std::string(62, '\0'));
    Streams r = RunWithStreams(
        dir, {"/NOCFG", "/NOHEAD", "/EXT", "/NOPAS", "wine/notepad.exe", dir.path() + "/Wine/Write.EXE", "wine/*.exe"},
        Sink::Pipe, Sink::Pipe, {form, "LANG=C"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const std::string& name :
         {dir.path() + "/wine/notepad.exe", dir.path() + "/Wine/Write.EXE", dir.path() + "/wine/NotePad.exe"}) {
      EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("WINE"), std::string::npos);
  }
}

// Names that are UTF-8 on disk are shown as they are in the native form, in the
// report and on standard error, and held as they are by the JSON report in both
// forms; the DOS form shows the bytes as before.
TEST(NativeText, Utf8NamesAreShownAsTheyAre) {
  const std::string cafe = "caf\xC3\xA9.com", japanese = "\xE6\x97\xA5\xE6\x9C\xAC.com";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;  // in standard output; "@" stands for the directory
    std::string err;  // the whole of standard error
  };
  const Case cases[] = {
      {"the report",
       {"/EXT", "/NOPAS", "/JSONr.json", cafe, japanese},
       Bullet + "@/" + japanese + ": is a normal/COM file\n",
       ""},
      {"an I/O error", {cafe, "\xC3\xB1" "ame.com"}, "", "IO error: File not found - @/\xC3\xB1" "ame.com\n"},
      {"an abort", {cafe, "\xC3\x96.EXE"}, "",
       Bullet + "@/\xC3\x96.EXE is an DOS EXE. The other files are not.\n" + Bullet + "Aborting Varnoxel\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write(cafe, AFile);
    dir.write(japanese, BFile);
    dir.write("\xC3\x96.EXE", std::string("MZ") + std::string(62, '\0'));
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Streams r = RunWithStreams(dir, args, Sink::Pipe, Sink::Pipe, Native);
    auto placed = [&](std::string text) {
      for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        text.replace(at, 1, dir.path());
      }
      return text;
    };
    EXPECT_TRUE(IsNativeText(r.out));
    EXPECT_NE(r.out.find(placed(c.out)), std::string::npos) << r.out;
    EXPECT_EQ(r.err, placed(c.err));
  }
  for (const std::string& form : {std::string("VARNOXEL_TEXT=native"), std::string("VARNOXEL_TEXT=dos")}) {
    SCOPED_TRACE(form);
    TempDir dir;
    dir.write(cafe, AFile);
    dir.write(japanese, BFile);
    Streams r = RunWithStreams(dir, {"/NOCFG", "/EXT", "/NOPAS", "/JSONr.json", cafe, japanese}, Sink::Pipe,
                               Sink::Pipe, {form, "LANG=C"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string json = dir.files()["r.json"];
    EXPECT_NE(json.find("\"" + dir.path() + "/" + cafe + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"" + japanese + "\""), std::string::npos) << json;  // as typed, among the arguments
    // The DOS form's report holds the name's bytes, each its own code page 437 character.
    if (form == "VARNOXEL_TEXT=dos") {
      EXPECT_NE(r.out.find(dir.path() + "/" + cafe + ": "), std::string::npos);
    }
  }
}

// Two sparse files whose every byte is listed into /dev/null: long enough a
// comparison for the progress line, which shows after a second (the sanitized
// build is several times slower; the other lists 32 MiB in well under a second).
#ifdef VNX_SANITIZED
constexpr std::uintmax_t LargeSize = 1ull << 25;
#else
constexpr std::uintmax_t LargeSize = 1ull << 27;
#endif

void WriteLargePair(const TempDir& dir) {
  for (const char* name : {"A.COM", "B.COM"}) {
    dir.write(name, "\x90");
    std::filesystem::resize_file(dir.path() + "/" + name, LargeSize);
  }
}

TEST(NativeText, ProgressShowsOnATerminalOfItsOwnOnly) {
  const std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/NOPAS", "/OUT/dev/null", "A.COM", "B.COM"};
  TempDir dir;
  WriteLargePair(dir);
  Streams onTerminal = RunWithStreams(dir, args, Sink::File, Sink::Terminal, Native, 400);
  EXPECT_EQ(onTerminal.exitCode, 0);
  EXPECT_NE(onTerminal.err.find("\rcompared "), std::string::npos) << onTerminal.err;
  EXPECT_NE(onTerminal.err.find(" MB/s"), std::string::npos);
  // Erased at the end: the last thing written takes the line off the terminal.
  EXPECT_TRUE(onTerminal.err.ends_with("\r\x1b[K")) << onTerminal.err;
  Streams inPipe = RunWithStreams(dir, args, Sink::File, Sink::Pipe, Native, 400);
  EXPECT_EQ(inPipe.exitCode, 0);
  EXPECT_EQ(inPipe.err, "");
}

}  // namespace
}  // namespace vnxtest
