// Whole runs that classify their files: every kind, the NONE switch, and every
// way in which a file of another kind ends the run.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"
#include "support/exe_runs.h"
#include "support/fixtures.h"

namespace vnxtest {
namespace {

// Handed to ExtRun as the extra option, while the expected echo is built by WithGotoZero. Both
// must name the same option, or the comparison of the echo fails.
const std::vector<std::string> GotoZero = {"/GOTO0"};

// The output is compared as one string, so the order counts: /GOTO0 stands after the options of
// ExtOptions, just as the extra options of ExtRun do in the echo.
std::vector<std::string> WithGotoZero() {
  std::vector<std::string> options = ExtOptions();
  options.push_back("/GOTO0");
  return options;
}

// /GOTO0 puts the start at offset 0 in place of the entry point, so one expected text serves each
// kind, whatever entry its header names.
std::string StartAtZero(const std::string& name) {
  return Start(name, {"going to " + Pos(0, 1), "start comparing at " + Pos(0, 1)});
}

// The fill byte 90h keeps the first two bytes from reading as MZ or ZM, so the file counts as
// normal even at a length of one byte.
Image Com(size_t size = 0x200) { return Image(size, 0x90); }

// Short sizes are passed on purpose: 60, 59 and 10 bytes probe how much of the header the
// classification needs.
Image Dos(size_t size = 0x200, const std::string& signature = "MZ") {
  Image image(size);
  return MZ(image, {.signature = signature});
}

// Sets the offset field but writes no new header at that place, so these cases test the range of
// the offset rather than a signature.
Image DosWithOffset(uint32_t offset, size_t size = 0x200) {
  Image image(size);
  return MZ(image, {.withNewHeaderOffset = true, .newHeaderOffset = offset});
}

// The new header lies at 80h, which is 128. The NONE test relies on this place when it expects 127
// bytes to be kept.
Image NewExe() {
  Image image = StubFor(0x80);
  return NE(image, 0x80, {.cs = 1, .segments = {0x10}}).size(0x200);
}

Image Linear(const std::string& signature = "LE") {
  Image image = StubFor(0x80);
  return LE(image, 0x80, {.signature = signature, .objects = {1}}).size(0x200);
}

// The signature is four bytes long and holds zero bytes, so its length is passed explicitly; built
// from the bare literal, the string would end after "PE".
Image Portable(const std::string& signature = std::string("PE\0\0", 4)) {
  Image image = StubFor(0x80);
  return PE(image, 0x80, {.signature = signature, .entry = 0x100, .sections = {}}).size(0x200);
}

struct KindCase {
  const char* name;
  Image image;
  const char* text;
};

TEST(Kinds, EachFileIsReportedWithItsKind) {
  // A new header counts only when its offset lies above the header size of 32 and below the file
  // size. The offsets 32, 200h, 7FFFFFFFh and 80000000h fail this, the last one as a negative
  // number, and leave a DOS executable. Within the range the signature decides, and for PE its
  // second word must be zero as well.
  const KindCase cases[] = {
      {"COM file", Com(), "is a normal/COM file"},
      {"one-byte file", Com(1), "is a normal/COM file"},
      {"MZ", Dos(), "is a DOS executable"},
      {"ZM", Dos(0x200, "ZM"), "is a DOS executable"},
      {"MZ of exactly 60 bytes", Dos(60), "is a DOS executable"},
      {"NE", NewExe(), "is a new executable"},
      {"LE", Linear(), "is a linear executable"},
      {"LX", Linear("LX"), "is a linear executable"},
      {"PE", Portable(), "is a portable executable"},
      {"PE with a nonzero second word", Portable(std::string("PE\0\x01", 4)), "is a DOS executable"},
      {"unknown new signature", Portable("QQ"), "is a DOS executable"},
      {"new-header offset equal to the header size", DosWithOffset(32), "is a DOS executable"},
      {"new-header offset equal to the file size", DosWithOffset(0x200), "is a DOS executable"},
      {"new-header offset beyond the file", DosWithOffset(0x7FFFFFFF), "is a DOS executable"},
      {"negative new-header offset", DosWithOffset(0x80000000u), "is a DOS executable"},
  };
  // Each image is stored as A.EXE, COM files included, so the kind can come only from the content
  // and not from the extension.
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.EXE", c.image.bytes());
    RunResult r = ExtRun(dir, GotoZero, {"A.EXE"});
    std::string a = NameIn(dir, "A.EXE");
    int64_t size = static_cast<int64_t>(c.image.length());
    EXPECT_EQ(r.out, Echo(WithGotoZero()) + Kind(a, c.text) + StartAtZero(a) + OneByteTail({{a, 0, size}}));
    EXPECT_EQ(r.exitCode, 0);
  }
}

TEST(Kinds, FilesOfOneKindRunTogether) {
  // The COM, DOS and ZM pairs differ in length, so a size reported for the wrong file would show.
  // LE and LX are two signatures of one kind and may run together.
  struct Case {
    const char* name;
    Image first, second;
    const char* text;
  } cases[] = {
      {"two COM files", Com(0x100), Com(0x200), "is a normal/COM file"},
      {"two DOS executables", Dos(), Dos(0x300), "is a DOS executable"},
      {"two ZM files", Dos(0x200, "ZM"), Dos(0x300, "ZM"), "is a DOS executable"},
      {"two NE files", NewExe(), NewExe(), "is a new executable"},
      {"two PE files", Portable(), Portable(), "is a portable executable"},
      {"LE and LX", Linear(), Linear("LX"), "is a linear executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.EXE", c.first.bytes());
    dir.write("B.EXE", c.second.bytes());
    RunResult r = ExtRun(dir, GotoZero, {"A.EXE", "B.EXE"});
    std::string a = NameIn(dir, "A.EXE"), b = NameIn(dir, "B.EXE");
    auto sizeA = static_cast<int64_t>(c.first.length()), sizeB = static_cast<int64_t>(c.second.length());
    // Both kind lines come before the first start line: the files are classified as a group before
    // a start position is set for either of them.
    EXPECT_EQ(r.out, Echo(WithGotoZero()) + Kind(a, c.text) + Kind(b, c.text) + StartAtZero(a) + StartAtZero(b) +
                         OneByteTail({{a, 0, sizeA}, {b, 0, sizeB}}));
    EXPECT_EQ(r.exitCode, 0);
  }
}

// ---------------------------------------------------------------- mixing

struct MixCase {
  const char* name;
  // The refused file must be the last one, because the expected abort names the last file.
  std::vector<Image> files;
  const char* mixing;  // the kind of the last file, as the abort names it
  // Holds one text fewer than there are files, since the refused file gets no kind line.
  std::vector<const char*> before;  // the per-file texts of the files before it
  // Adds /NONE to the run, to show that the switch does not help a PE file that follows a normal
  // file.
  bool none = false;
};

TEST(Kinds, AFileOfAnotherKindEndsTheRun) {
  const MixCase cases[] = {
      {"COM then EXE", {Com(), Dos()}, "DOS EXE", {"is a normal/COM file"}},
      {"EXE then COM", {Dos(), Com()}, "normal file", {"is a DOS executable"}},
      {"PE then NE", {Portable(), NewExe()}, "new executable", {"is a portable executable"}},
      {"NE then LE", {NewExe(), Linear()}, "linear executable", {"is a new executable"}},
      {"NE then LX", {NewExe(), Linear("LX")}, "linear executable", {"is a new executable"}},
      {"LE then PE", {Linear(), Portable()}, "portable executable", {"is a linear executable"}},
      {"EXE then PE", {Dos(), Portable()}, "portable executable", {"is a DOS executable"}},
      {"PE then EXE", {Portable(), Dos()}, "DOS EXE", {"is a portable executable"}},
      {"PE then a PE-like EXE", {Portable(), Portable(std::string("PE\0\x01", 4))}, "DOS EXE",
       {"is a portable executable"}},
      // After normal files an MZ file is refused before its new header is looked at.
      {"COM then PE", {Com(), Portable()}, "DOS EXE", {"is a normal/COM file"}},
      {"COM then an MZ file of 10 bytes", {Com(), Dos(10)}, "DOS EXE", {"is a normal/COM file"}},
      {"COM then PE with NONE", {Com(), Portable()}, "DOS EXE", {"is a normal/COM file"}, true},
      {"third file", {Com(), Com(), Dos()}, "DOS EXE", {"is a normal/COM file", "is a normal/COM file"}},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> masks, names;
    for (size_t i = 0; i < c.files.size(); ++i) {
      // Names the files A.EXE, B.EXE, C.EXE by their index, so the order on the command line is
      // the order in the table.
      std::string file = std::string(1, static_cast<char>('A' + i)) + ".EXE";
      dir.write(file, c.files[i].bytes());
      masks.push_back(file);
      names.push_back(NameIn(dir, file));
    }
    std::vector<std::string> extra;
    if (c.none) extra.push_back("/NONE");
    RunResult r = ExtRun(dir, extra, masks);
    std::vector<std::string> options = ExtOptions();
    options.insert(options.end(), extra.begin(), extra.end());
    std::string expected = Echo(options);
    // Files accepted before the refusal still report their kind, and texts and names are paired by
    // index.
    for (size_t i = 0; i < c.before.size(); ++i) expected += Kind(names[i], c.before[i]);
    // The wording "is an" is fixed and does not follow the kind, so "is an normal file" is what
    // the run prints.
    expected += AbortLines(names.back() + " is an " + c.mixing + ". The other files are not.");
    // The run still closes its files after the abort, and the refused one is included in the
    // count: three COM/COM/DOS files give "Closing 3 file(s)".
    expected += Line("Found 0 equal bytes") + Line("Closing " + std::to_string(c.files.size()) + " file(s)");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exitCode, 149);
  }
}

TEST(Kinds, ASingleFileIsNeverRefusedAndLaterFilesAreNotLookedAt) {
  // File 2 refuses; file 3, an MZ file too short for its new-header offset, is never read.
  TempDir dir;
  dir.write("A.COM", Com().bytes());
  dir.write("B.EXE", Portable().bytes());
  dir.write("C.EXE", Dos(10).bytes());
  // Without the options of ExtOptions, the abort text is the whole output, with neither echo nor
  // kind lines. It names B.EXE, which shows that the run stopped there.
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NOPAS", "A.COM", "B.EXE", "C.EXE"});
  EXPECT_EQ(r.out, AbortLines(NameIn(dir, "B.EXE") + " is an DOS EXE. The other files are not."));
  EXPECT_EQ(r.exitCode, 149);
}

// The new-header offset is stored at 3Ch, which is byte 60. Seeking to 60 is allowed in a file of
// exactly 60 bytes, as the first table shows, but lies past the end of one with 59.
TEST(Kinds, MZFileShorterThan60BytesCannotBeClassified) {
  TempDir dir;
  dir.write("A.EXE", Dos(59).bytes());
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NOPAS", "A.EXE"});
  EXPECT_EQ(r.out, AbortLines("TVNXFile.seek: jump out of file"));
  EXPECT_EQ(r.exitCode, 149);
}

// ---------------------------------------------------------------- NONE

TEST(Kinds, NoneTreatsNewExecutablesAsDosAndCutsTheirSize) {
  // A PE file whose header is at 128 keeps 127 bytes; a plain DOS executable runs with it.
  TempDir dir;
  Image pe = Portable();
  dir.write("A.EXE", pe.bytes());
  dir.write("B.EXE", Dos().bytes());
  RunResult r = ExtRun(dir, {"/NONE", "/GOTO0"}, {"A.EXE", "B.EXE"});
  std::string a = NameIn(dir, "A.EXE"), b = NameIn(dir, "B.EXE");
  std::vector<std::string> options = ExtOptions();
  options.insert(options.end(), {"/NONE", "/GOTO0"});
  // The two NONE notes stand before the kind of the file they concern, and B.EXE, which has no new
  // header, gets none. The tail takes 200h as a fourth value for A.EXE because its length on disk
  // differs from the 127 bytes compared.
  EXPECT_EQ(r.out, Echo(options) + Line(a + ": is a new executable but treated as a DOS EXE") +
                       Line(a + ": setting new size: 127") + Kind(a, "is a DOS executable") +
                       Kind(b, "is a DOS executable") + StartAtZero(a) + StartAtZero(b) +
                       OneByteTail({{a, 0, 127, 0x200}, {b, 0, 0x200}}));
  EXPECT_EQ(r.exitCode, 0);
}

// The size kept is the offset minus one: 80h gives 127, 100h gives 255 and 33 gives 32. An offset
// that fails the range check leaves the file whole.
TEST(Kinds, NoneCutsEveryFileWithANewHeaderOffsetWhateverItsSignature) {
  struct Case {
    const char* name;
    Image image;
    // Zero is free to mean "not cut", because the smallest offset that cuts is 33 and leaves 32
    // bytes.
    int64_t size;  // after the classification; 0: not cut
  } cases[] = {
      {"NE", NewExe(), 127},
      {"LX", Linear("LX"), 127},
      {"no signature", DosWithOffset(0x100), 255},
      {"offset one above the header size", DosWithOffset(33), 32},
      {"offset equal to the header size", DosWithOffset(32), 0},
      {"offset beyond the file", DosWithOffset(0x1000), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.EXE", c.image.bytes());
    RunResult r = ExtRun(dir, {"/NONE", "/GOTO0"}, {"A.EXE"});
    std::string a = NameIn(dir, "A.EXE");
    std::vector<std::string> options = ExtOptions();
    options.insert(options.end(), {"/NONE", "/GOTO0"});
    std::string cut;
    if (c.size != 0) {
      cut = Line(a + ": is a new executable but treated as a DOS EXE") +
            Line(a + ": setting new size: " + std::to_string(c.size));
    }
    // An uncut file keeps its full 200h bytes, so the size compared and the size on disk passed to
    // the tail are then equal.
    int64_t size = c.size != 0 ? c.size : 0x200;
    EXPECT_EQ(r.out, Echo(options) + cut + Kind(a, "is a DOS executable") + StartAtZero(a) +
                         OneByteTail({{a, 0, size, 0x200}}));
    EXPECT_EQ(r.exitCode, 0);
  }
}

// The same pair of files runs to its end in the NONE test above; here the PE file sets the kind
// and the DOS executable is refused.
TEST(Kinds, WithoutNoneAPEFileAndADosExecutableDoNotMix) {
  TempDir dir;
  dir.write("A.EXE", Portable().bytes());
  dir.write("B.EXE", Dos().bytes());
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NOPAS", "A.EXE", "B.EXE"});
  EXPECT_EQ(r.out, AbortLines(NameIn(dir, "B.EXE") + " is an DOS EXE. The other files are not."));
  EXPECT_EQ(r.exitCode, 149);
}

// The new header at 128 cuts the file to 127 bytes, so position 128 is refused although 512 bytes
// are on disk. The message gives the cut size as the bound.
TEST(Kinds, CutSizeBoundsTheStartPositions) {
  // GOTO 127 is the end of the cut file; 128 lies outside it although the file is longer.
  TempDir dir;
  dir.write("A.EXE", Portable().bytes());
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NOPAS", "/NONE", "/GOTO128", "A.EXE"});
  std::string a = NameIn(dir, "A.EXE");
  EXPECT_EQ(r.out, Line(a + " - the position " + Pos(128, 127) + " is out of file bounds " + Pos(127, 127) + ".", 1) +
                       AbortLines("Invalid value for option GOTO", 1));
  EXPECT_EQ(r.exitCode, 149);
}

}  // namespace
}  // namespace vnxtest
