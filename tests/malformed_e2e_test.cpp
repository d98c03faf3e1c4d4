// Damaged and hostile executables: every header of every kind cut at every
// byte, counts at their largest values, offsets that are negative, beyond the
// file or pointing into the headers themselves. Each run ends in one of the
// ways a run may end, with its message last, and leaves the compared file as
// it was.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace vnxtest {
namespace {

const std::vector<std::string> Quiet = {"/NOCFG", "/NOHEAD", "/NOPAS", "/NODIS"};

std::vector<std::string> Args(std::vector<std::string> extra) {
  std::vector<std::string> args = Quiet;
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("A.EXE");
  return args;
}

// ---------------------------------------------------------------- well-formed files of each kind
// Compact images: the headers fill almost the whole file, and the entry code
// follows them.

Image DosFile() {
  Image image(0x50);
  // Four header paragraphs are 64 bytes, so CS 0 and IP 4 put the entry at 0x40 + 4 = 0x44, where
  // the code goes.
  MZ(image, {.lastPageBytes = 0x50, .pages = 1, .headerParagraphs = 4, .ip = 0x04, .cs = 0});
  // The length is given because the second byte is zero; without it the string would end after
  // \xEB. The jump has distance 0 and lands on the next instruction.
  return image.put(0x44, std::string("\xEB\x00\x90\x90", 4));
}

Image NewFile() {
  Image image = StubFor(0x40);
  // The segment table offset counts from the header: 0x40 + 0x40 = 0x80. Its single entry gives
  // sector 9, and with shift 4 that is 9 * 16 = 0x90, where the code is put. CS 1 names the first
  // segment, as segments count from 1.
  NE(image, 0x40, {.ip = 0, .cs = 1, .segments = {9}, .segmentTable = 0x40, .shift = 4});
  return image.put(0x90, std::string("\xEB\x00\x90\x90", 4)).size(0xA0);
}

// The object table right after the fields the program reads, inside the
// 176 bytes of the header copy.
Image LinearFile(const std::string& signature) {
  Image image = StubFor(0x40);
  // The two offsets have different bases. The object table counts from the header, 0x40 + 0x84 =
  // 0xC4, and its 24-byte entry ends at 0xDC; the data pages count from the start of the file, so
  // the first page and the entry are at 0xE0.
  LE(image, 0x40,
     {.signature = signature, .entryObject = 1, .eip = 0, .pageSize = 0x10, .objectTable = 0x84,
      .dataPages = 0xE0, .objects = {1}});
  return image.put(0xE0, std::string("\xE8\x00\x00\x00\x00\x90", 6)).size(0xF0);
}

// An optional header of 32 bytes, which still holds the entry RVA.
Image PortableFile() {
  Image image = StubFor(0x40);
  // After the 4-byte signature and the 20-byte file header the optional header starts at 0x58. Its
  // 0x20 bytes put the section table at 0x78, and the one 40-byte entry ends at 0xA0, exactly
  // where the code begins. A larger optionalSize or a second section needs the code moved as well.
  PE(image, 0x40, {.entry = 0x1000, .sections = {{0x1000, 0xA0}}, .optionalSize = 0x20});
  return image.put(0xA0, std::string("\xE9\x00\x00\x00\x00\x90", 6)).size(0xB0);
}

// ---------------------------------------------------------------- every cut of every header

struct Kind {
  const char* name;
  Image image;
  const char* macro;  // a command that reads from the entry on
};

std::vector<Kind> Kinds() {
  return {{"MZ", DosFile(), "/MACROj"},
          {"NE", NewFile(), "/MACROj"},
          {"LE", LinearFile("LE"), "/MACROk"},
          {"LX", LinearFile("LX"), "/MACROk"},
          {"PE", PortableFile(), "/MACROr"}};
}

std::string LastLine(const std::string& out) {
  if (out.size() < 2) return out;
  // Starting at size - 3 skips the line end that closes the output, so the search finds the one
  // before the last line: for "a\r\nb\r\n" it starts at 3, finds 1 and returns "b\r\n".
  size_t start = out.rfind("\r\n", out.size() - 3);
  return start == std::string::npos ? out : out.substr(start + 2);
}

// A run ends normally with its listing only (no message is written without
// EXT), or with the abort line or the I/O error line last.
void ExpectOrderlyEnd(const RunResult& r, const std::string& name) {
  static const std::set<int> allowed = {0, 100, 149, 156};
  EXPECT_TRUE(allowed.count(r.exitCode)) << "exit code " << r.exitCode;
  std::string last = LastLine(r.out);
  if (r.exitCode == 0) {
    EXPECT_EQ(r.out.find(" \xFE "), std::string::npos) << r.out;
  } else if (r.exitCode == 149) {
    // regex_match has to cover the whole line, so no text may stand before the marker, and the
    // indentation after it must be an even number of blanks.
    EXPECT_TRUE(std::regex_match(last, std::regex(" \xFE ( {2})*Aborting Varnoxel\r\n"))) << last;
  } else {
    EXPECT_TRUE(std::regex_match(last, std::regex("IO error: (Disk read error|Disk seek error) - .*\r\n"))) << last;
    // Only the first 40 characters are looked for, so a name that the error line shortens because
    // of a long temporary path still matches.
    EXPECT_NE(last.find(name.substr(0, 40)), std::string::npos) << last;
  }
  EXPECT_TRUE(r.err.empty()) << r.err;
}

class EveryCut : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryCut, EndsInAnOrderlyWayAndLeavesTheFile) {
  // A copy, because Kinds() returns a temporary vector that is gone at the end of this statement;
  // a reference to one of its elements would dangle.
  const Kind kind = Kinds()[GetParam()];
  const std::string& whole = kind.image.bytes();
  TempDir dir;
  std::string name = dir.path() + "/A.EXE";
  // Both ends count: length 0 is an empty file, whole.size() the uncut one.
  for (size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(std::string(kind.name) + " cut to " + std::to_string(length) + " bytes");
    std::string cut = whole.substr(0, length);
    dir.write("A.EXE", cut);
    RunResult r = RunIn(dir, Args({kind.macro}));
    ExpectOrderlyEnd(r, name);
    // Comparing the complete map checks the content and also that the run left no other file
    // behind.
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"A.EXE", cut}}));
    if (::testing::Test::HasFailure()) return;
  }
}

// Range excludes its end, so this gives indexes 0 to 4 for the five entries of Kinds(); a kind
// added there is cut only if the range grows too. The names become part of the test names and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryCut, ::testing::Range<size_t>(0, 5), [](const auto& info) {
  return std::string(Kinds()[info.param].name);
});

// The cutting test accepts an abort at every length, so it would pass even if no image were
// usable. Here the uncut images must reach exit code 0, which shows that the cuts start from files
// the program can follow.
TEST(EveryCut, WholeFilesRunToTheEnd) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    dir.write("A.EXE", kind.image.bytes());
    RunResult r = RunIn(dir, Args({kind.macro}));
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
}

// ---------------------------------------------------------------- hostile fields, exact messages

struct Case {
  const char* name;
  Image image;
  std::vector<std::string> extra;
  // The whole output, built from the name the file is shown under.
  std::string (*expected)(const std::string& name);
  int exitCode;
};

Image Dos(MZFields fields, size_t size) {
  Image image(size);
  return MZ(image, fields);
}

Image New(NEFields fields, size_t size = 0xA0) {
  Image image = StubFor(0x40);
  NE(image, 0x40, fields);
  return image.put(0x90, std::string("\xEB\x00", 2)).size(size);
}

Image Linear(LEFields fields) {
  Image image = StubFor(0x40);
  LE(image, 0x40, fields);
  return image.put(0x100, "\x90").size(0x110);
}

Image Portable(PEFields fields) {
  Image image = StubFor(0x40);
  PE(image, 0x40, fields);
  return image.size(0x170);
}

const LEFields LinearFields = {.entryObject = 1, .eip = 0, .pageSize = 0x10, .objectTable = 0xB0,
                               .dataPages = 0x100, .objects = {1}};

// Works on a copy of LinearFields, so a change made for one case does not reach the next. The
// parameter is a plain function pointer, so the lambdas passed in may not capture anything.
LEFields LinearWith(void (*change)(LEFields&)) {
  LEFields fields = LinearFields;
  change(fields);
  return fields;
}

std::string SeekAbort(const std::string&) { return AbortLines("TVNXFile.seek: jump out of file", 1); }
std::string ReadError(const std::string& name) { return "IO error: Disk read error - " + name + "\r\n"; }

std::vector<Case> HostileCases() {
  return {
      {"MZ shorter than 60 bytes cannot reach its new-header offset", Dos({}, 59), {},
       [](const std::string&) { return AbortLines("TVNXFile.seek: jump out of file"); }, 149},
      {"MZ of 60 bytes whose entry lies beyond it", Dos({.ip = 0x100}, 60), {}, SeekAbort, 149},
      {"MZ header size, CS and IP at their largest", Dos({.headerParagraphs = 0xFFFF, .ip = 0xFFFF, .cs = 0xFFFF}, 0x40),
       {}, SeekAbort, 149},
      {"MZ page count at its largest puts the overlay far beyond the file",
       Dos({.lastPageBytes = 0, .pages = 0xFFFF}, 0x80), {"/MACROo"},
       [](const std::string& name) {
         // 65535 pages of 512 bytes are 33553920 = 01FFFE00h. With 0 bytes on the last page that
         // page counts as full, so nothing is taken off.
         return Line(name + " - the position [33553920 / 01FFFE00h] is out of file bounds [128 / 0080h].", 2) +
                AbortLines("Overlay position is not valid", 2);
       },
       149},
      {"MZ with no pages but bytes on the last one has a negative overlay position",
       Dos({.lastPageBytes = 100, .pages = 0}, 0x80), {"/MACROo"},
       [](const std::string& name) {
         // The last page is counted within the page total, so the position is (0 - 1) * 512 + 100
         // = -412, which as 32 bits is FFFFFE64h.
         return Line(name + " - the position [-412 / FFFFFE64h] is out of file bounds [128 / 0080h].", 2) +
                AbortLines("Overlay position is not valid", 2);
       },
       149},
      {"NE segment count at its largest wraps the table past the file's end",
       New({.cs = 1, .segments = {9}, .count = 0xFFFF, .shift = 4}), {}, ReadError, 100},
      {"NE entry segment beyond the segment count", New({.cs = 2, .segments = {9}, .shift = 4}), {},
       [](const std::string& name) { return AbortLines(name + ": CS is greater than the segment count.", 1); }, 149},
      {"NE entry segment 0", New({.cs = 0, .segments = {9}, .shift = 4}), {}, SeekAbort, 149},
      {"NE segment table beyond the file reads as empty segments",
       New({.cs = 1, .segments = {}, .count = 1, .segmentTable = 0xFFF0, .shift = 4}), {},
       [](const std::string& name) { return AbortLines(name + ": segment itself is empty", 1); }, 149},
      {"NE shift count at its largest makes the entry negative", New({.cs = 1, .segments = {9}, .shift = 0xFFFF}), {},
       SeekAbort, 149},
      {"LE object count at its largest with the table running past the end",
       Linear(LinearWith([](LEFields& f) { f.count = 0xFF; })), {}, ReadError, 100},
      {"LE object table at a negative offset cannot be reached",
       Linear(LinearWith([](LEFields& f) {
         f.objectTable = 0x80000000;
         // The list is emptied so that there is no entry to place at the unreachable offset, while
         // count still makes the header claim one object.
         f.objects = {};
         f.count = 1;
       })),
       {},
       [](const std::string& name) { return "IO error: Disk seek error - " + name + "\r\n"; }, 156},
      {"LE entry beyond the file", Linear(LinearWith([](LEFields& f) { f.eip = 0x1000; })), {},
       [](const std::string& name) { return AbortLines("LE entrypoint exceeds filesize of " + name, 1); }, 149},
      {"LE entry offset at its largest wraps negative", Linear(LinearWith([](LEFields& f) { f.eip = 0x7FFFFFFF; })),
       {}, SeekAbort, 149},
      {"PE section count at its largest with the table running past the end",
       Portable({.entry = 0x100, .count = 0xFFFF}), {}, ReadError, 100},
      {"PE optional header size at its largest puts the section table beyond the file",
       Portable({.entry = 0x100, .optionalSize = 0xFFFF}), {}, ReadError, 100},
      {"PE entry beyond the file", Portable({.entry = 0x5000}), {},
       [](const std::string& name) { return AbortLines("PE entrypoint exceeds filesize of " + name, 1); }, 149},
      {"PE entry RVA negative", Portable({.entry = 0x80000000}), {}, SeekAbort, 149},
      {"PE RVA jump whose target lies before the file", Portable({.entry = 0x1000, .sections = {{0x1000, 0x100}}})
           .put(0x100, std::string("\xE9\x00\x00\x00\x80", 5)), {"/MACROr"},
       [](const std::string& name) {
         // The jump is 5 bytes long at RVA 1000h, so its target is 1005h + 80000000h = 80001005h,
         // or -2147479547 as a signed number. The message shows this RVA itself, not a position
         // mapped through the section. The limit 368 is the 0x170 bytes that Portable gives the
         // image.
         return Line(name + " - the position [-2147479547 / 80001005h] is out of file bounds [368 / 0170h].", 2) +
                AbortLines("32 Bit RVA jump #1 is invalid.", 2);
       },
       149},
  };
}

TEST(HostileFields, EachGivesItsMessageAndExitCode) {
  for (const Case& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.EXE", c.image.bytes());
    RunResult r = RunIn(dir, Args(c.extra));
    EXPECT_EQ(r.out, c.expected(dir.path() + "/A.EXE"));
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"A.EXE", c.image.bytes()}}));
  }
}

// Offsets that point back into the headers are followed like any other.
struct Inside {
  const char* name;
  Image image;
  std::vector<std::string> lines;  // extended lines the run must write
};

// These runs must succeed, with positions that follow from the odd offsets. The section with raw
// offset 0 maps entry RVA 1000h to 0 + (1000h - 1000h) = 0, the first byte of the file. The
// new-header offset 0xFFFFFFF0 is -16 when signed, and 0x80 equals the file size, so neither
// leaves a header to read.
TEST(HostileFields, OffsetsIntoTheHeadersThemselves) {
  std::vector<Inside> cases = {
      {"new-header offset into the DOS header is no new header",
       Dos({.headerParagraphs = 0, .withNewHeaderOffset = true, .newHeaderOffset = 0x3C}, 0x80),
       {": is a DOS executable"}},
      {"negative new-header offset is no new header",
       Dos({.withNewHeaderOffset = true, .newHeaderOffset = 0xFFFFFFF0}, 0x80), {": is a DOS executable"}},
      {"new-header offset at the file's end is no new header",
       Dos({.withNewHeaderOffset = true, .newHeaderOffset = 0x80}, 0x80), {": is a DOS executable"}},
      {"NE segment table over the NE header itself: entry beyond the file, start at the header",
       New({.cs = 1, .segments = {}, .count = 1, .segmentTable = 0, .shift = 4}), {"start comparing at [64 / 0040h]"}},
      {"PE section whose raw data is the DOS header", Portable({.entry = 0x1000, .sections = {{0x1000, 0}}}),
       {": Entrypoint = [0 / 00000000h]; RVA = [4096 / 1000h]", "start comparing at [0 / 00000000h]"}},
      {"LE entry object 256 has no object: position 0",
       Linear(LinearWith([](LEFields& f) { f.entryObject = 256; })), {": Entrypoint = [0 / 00000000h]"}},
  };
  for (const Inside& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.EXE", c.image.bytes());
    // The expected lines are extended messages, so without /EXT the searches below would find
    // nothing.
    RunResult r = RunIn(dir, Args({"/EXT"}));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The added line end ties the text to the end of its line; its beginning stays open because
    // the file name may come before it.
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line + "\r\n"), std::string::npos) << line;
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"A.EXE", c.image.bytes()}}));
  }
}

}  // namespace
}  // namespace vnxtest
