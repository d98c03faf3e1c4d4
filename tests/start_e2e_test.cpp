// Whole runs that find each file's start position: GOTO, END, the entry of
// every kind, SETIP and ADDIP, and the failures of each, with the table reads
// whose failure is reported late.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/exe_runs.h"
#include "support/fixtures.h"

namespace vnxtest {
namespace {

// Expected where a position reaches the seek without an earlier bounds check stopping it, such as
// -5 from ADDIP or 288 in a 64-byte DOS file. The rows with this text also expect the "start
// comparing at" line, because that line is printed before the seek is tried.
const char* const SeekOut = "TVNXFile.seek: jump out of file";
// Shared by the PE, NE and LE rows that try to change the IP. The PE and LE rows expect their
// entrypoint line first, so the refusal comes after the entry has been worked out. The LE row
// passes /ADDIP1, while the other two pass /SETIP1.
const char* const NoIPChange = "Cannot change the IP for @. It's no COM or DOS EXE.";

// ---------------------------------------------------------------- GOTO, END, COM files

TEST(StartPositions, GotoEndAndTheIPOfCOMFiles) {
  // A size of 1000 (03E8h) sets the limits used below: position 1000 is accepted and 1001 is
  // refused.
  const Image com(1000, 0x90);
  // END counts back from the size, so 10 gives 990 and 1001 gives -1, which is refused. SETIP is
  // checked against the upper limit only, which is why ADDIP -5 gets as far as the seek. A macro
  // moves on from the position found before it: 300 plus a skip of 10 is 310. In the expected
  // texts, hex has four digits for 1 to FFFFh, but eight for 0, negative values and anything
  // larger.
  const StartCase cases[] = {
      {"COM file starts at 0", com, {}, "is a normal/COM file", {"start comparing at [0 / 00000000h]"}, 0},
      {"GOTO inside", com, {"/GOTO256"}, "is a normal/COM file",
       {"going to [256 / 0100h]", "start comparing at [256 / 0100h]"}, 256},
      {"GOTO equal to the size", com, {"/GOTO1000"}, "is a normal/COM file",
       {"going to [1000 / 03E8h]", "start comparing at [1000 / 03E8h]"}, 1000},
      {"GOTO one beyond", com, {"/GOTO1001"}, "is a normal/COM file",
       {"@ - the position [1001 / 03E9h] is out of file bounds [1000 / 03E8h]."}, 0,
       "Invalid value for option GOTO"},
      {"END 0 starts at the end", com, {"/END0"}, "is a normal/COM file",
       {"going to EOF - 0 bytes = [1000 / 03E8h]", "start comparing at [1000 / 03E8h]"}, 1000},
      {"END 10", com, {"/END10"}, "is a normal/COM file",
       {"going to EOF - 10 bytes = [990 / 03DEh]", "start comparing at [990 / 03DEh]"}, 990},
      {"END -10 counts as 10", com, {"/END-10"}, "is a normal/COM file",
       {"going to EOF - 10 bytes = [990 / 03DEh]", "start comparing at [990 / 03DEh]"}, 990},
      {"END equal to the size", com, {"/END1000"}, "is a normal/COM file",
       {"going to EOF - 1000 bytes = [0 / 00000000h]", "start comparing at [0 / 00000000h]"}, 0},
      {"END beyond the start", com, {"/END1001"}, "is a normal/COM file",
       {"@ - the position [-1 / FFFFFFFFh] is out of file bounds [1000 / 03E8h]."}, 0,
       "Invalid value for option END"},
      {"GOTO keeps the macro from running", com, {"/GOTO5", "/MACROJ"}, "is a normal/COM file",
       {"going to [5 / 0005h]", "start comparing at [5 / 0005h]"}, 5},
      {"END keeps the macro from running", com, {"/END5", "/MACROJ"}, "is a normal/COM file",
       {"going to EOF - 5 bytes = [995 / 03E3h]", "start comparing at [995 / 03E3h]"}, 995},
      {"SETIP is a position in a COM file", com, {"/SETIP300"}, "is a normal/COM file",
       {"Start IP = [300 / 012Ch]", "start comparing at [300 / 012Ch]"}, 300},
      {"ADDIP is a position too", com, {"/ADDIP300"}, "is a normal/COM file",
       {"Start IP = [300 / 012Ch]", "start comparing at [300 / 012Ch]"}, 300},
      {"SETIP equal to the size", com, {"/SETIP1000"}, "is a normal/COM file",
       {"Start IP = [1000 / 03E8h]", "start comparing at [1000 / 03E8h]"}, 1000},
      {"SETIP beyond the size", Image(200, 0x90), {"/SETIP300"}, "is a normal/COM file", {}, 0,
       "The new IP of 300 exceeds the filesize of @"},
      {"negative ADDIP passes the size test and fails at the seek", com, {"/ADDIP-5"}, "is a normal/COM file",
       {"Start IP = [-5 / FFFFFFFBh]", "start comparing at [-5 / FFFFFFFBh]"}, 0, SeekOut},
      {"SETIP and a macro", com, {"/SETIP300", "/MACRO10"}, "is a normal/COM file",
       {"Start IP = [300 / 012Ch]", "evaluating macro commands \"10\" at [300 / 012Ch]:",
        "  Skipping 10 byte(s) to [310 / 0136h]", "start comparing at [310 / 0136h]"},
       310},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// ---------------------------------------------------------------- DOS executables

Image Dos(uint16_t cs, uint16_t ip, size_t size = 0x200, uint16_t paragraphs = 2) {
  // The default header of 2 paragraphs takes 32 bytes, so the entry is 32 + cs * 16 + ip: Dos(1,
  // 0x10) starts at 32 + 16 + 16 = 64. The size is independent of the entry, which lets a row
  // place the entry beyond the end of the file.
  Image image(size);
  // Designated initializers must follow the declaration order of the members, so ip has to stay
  // before cs.
  return MZ(image, {.headerParagraphs = paragraphs, .ip = ip, .cs = cs});
}

// ADDIP is limited by the resulting IP, not by the file position. From 10h, -16 gives IP 0 and
// position 32, while -17 would give -1 and is refused. From FFF0h, 15 reaches 65535 and position
// 32 + 65535 = 65567, so that row needs an image of 10100h bytes to contain it. The row adding 16
// keeps the 200h-byte image, whose end its original entry already exceeds, and still expects the
// IP message: the IP limit is tested before the seek.
TEST(StartPositions, DosEntryAndItsIPChanges) {
  // The space after \xF0 matters: a hex escape takes in every hex digit that follows it, so a
  // digit or a letter from A to F placed there would change the character.
  const StartCase cases[] = {
      {"entry from CS:IP", Dos(1, 0x10), {}, "is a DOS executable",
       {"original CS:IP = 0001h:0010h \xF0 [64 / 0040h]", "start comparing at [64 / 0040h]"}, 64},
      {"entry beyond the file fails at the seek", Dos(0, 0x100, 64), {}, "is a DOS executable",
       {"original CS:IP = 0000h:0100h \xF0 [288 / 0120h]", "start comparing at [288 / 0120h]"}, 0, SeekOut},
      {"ADDIP -16 from IP 10h", Dos(0, 0x10), {"/ADDIP-16"}, "is a DOS executable",
       {"original CS:IP = 0000h:0010h \xF0 [48 / 0030h]", "adding -16 to IP", "starting at [32 / 0020h]",
        "start comparing at [32 / 0020h]"},
       32},
      {"ADDIP -17 from IP 10h", Dos(0, 0x10), {"/ADDIP-17"}, "is a DOS executable",
       {"original CS:IP = 0000h:0010h \xF0 [48 / 0030h]"}, 0, "The new IP of @ exceeds the minimum of 0."},
      {"ADDIP 16 from IP FFF0h", Dos(0, 0xFFF0), {"/ADDIP16"}, "is a DOS executable",
       {"original CS:IP = 0000h:FFF0h \xF0 [65552 / 00010010h]"}, 0,
       "The new IP of @ exceeds the maximum of 65535."},
      {"ADDIP 15 from IP FFF0h reaches 65535", Dos(0, 0xFFF0, 0x10100), {"/ADDIP15"}, "is a DOS executable",
       {"original CS:IP = 0000h:FFF0h \xF0 [65552 / 00010010h]", "adding 15 to IP",
        "starting at [65567 / 0001001Fh]", "start comparing at [65567 / 0001001Fh]"},
       65567},
      {"SETIP replaces the IP", Dos(0, 0x10), {"/SETIP5"}, "is a DOS executable",
       {"original CS:IP = 0000h:0010h \xF0 [48 / 0030h]", "@: setting IP to 5", "starting at [37 / 0025h]",
        "start comparing at [37 / 0025h]"},
       37},
      // 200h + FFFF0h + 100h wraps to 2F0h; with IP 0 the entry wraps again, to 1F0h.
      {"SETIP wraps at 1 MB again", Dos(0xFFFF, 0x100, 0x400, 0x20), {"/SETIP0"}, "is a DOS executable",
       {"original CS:IP = FFFFh:0100h \xF0 [752 / 02F0h]", "@: setting IP to 0", "starting at [496 / 01F0h]",
        "start comparing at [496 / 01F0h]"},
       496},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// ---------------------------------------------------------------- PE

Image Portable(PEFields fields, size_t size = 0x400) {
  // The PE header sits at 40h. The final size call sets the file length after the headers are
  // built, so a small size cuts them off: 60h ends the file before the entry RVA field at 68h, and
  // that row therefore expects RVA 0.
  Image image = StubFor(0x40);
  return PE(image, 0x40, fields).size(size);
}

TEST(StartPositions, PortableEntry) {
  // One section, with RVA 1000h stored at file offset 200h. The entry maps as RVA - 1000h + 200h,
  // so 1010h becomes 210h (528), and 1200h becomes 400h, exactly the default file size.
  const std::vector<PESection> text = {{0x1000, 0x200}};
  // An entry equal to the file size is accepted and one byte more is refused. RVAs below the first
  // section, or without any section, are used as file offsets unchanged. The entry is compared as
  // a signed number, so 80000000h is negative, passes the size test and fails at the seek. A
  // failed table read is not reported at once: if the entry is also out of bounds, the bounds
  // message wins, otherwise the read error appears after the "start comparing at" line. An
  // optional header size of FFFFh moves the table to 40h + 18h + FFFFh = 10057h.
  const StartCase cases[] = {
      {"entry through its section", Portable({.entry = 0x1010, .sections = text}), {}, "is a portable executable",
       {"@: Entrypoint = [528 / 0210h]; RVA = [4112 / 1010h]", "start comparing at [528 / 0210h]"}, 528},
      {"entry at the file size", Portable({.entry = 0x1200, .sections = text}), {}, "is a portable executable",
       {"@: Entrypoint = [1024 / 0400h]; RVA = [4608 / 1200h]", "start comparing at [1024 / 0400h]"}, 1024},
      {"entry one byte beyond", Portable({.entry = 0x1201, .sections = text}), {}, "is a portable executable",
       {"@: Entrypoint = [1025 / 0401h]; RVA = [4609 / 1201h]"}, 0, "PE entrypoint exceeds filesize of @"},
      {"RVA below the first section", Portable({.entry = 0x100, .sections = text}), {}, "is a portable executable",
       {"@: Entrypoint = [256 / 0100h]; RVA = [256 / 0100h]", "start comparing at [256 / 0100h]"}, 256},
      {"no sections", Portable({.entry = 0x300, .sections = {}}), {}, "is a portable executable",
       {"@: Entrypoint = [768 / 0300h]; RVA = [768 / 0300h]", "start comparing at [768 / 0300h]"}, 768},
      {"negative RVA", Portable({.entry = 0x80000000u, .sections = {}}), {}, "is a portable executable",
       {"@: Entrypoint = [-2147483648 / 80000000h]; RVA = [-2147483648 / 80000000h]",
        "start comparing at [-2147483648 / 80000000h]"},
       0, SeekOut},
      {"SETIP", Portable({.entry = 0x1010, .sections = text}), {"/SETIP1"}, "is a portable executable",
       {"@: Entrypoint = [528 / 0210h]; RVA = [4112 / 1010h]"}, 0, NoIPChange},
      // The section table lies past the end: its read fails, the zeroed entry maps the RVA to itself,
      // and the seek to the start position reports the failure.
      {"section table past the end", Portable({.entry = 0x80, .sections = text}, 0x100), {},
       "is a portable executable",
       {"@: Entrypoint = [128 / 0080h]; RVA = [128 / 0080h]", "start comparing at [128 / 0080h]"}, 0, "", 1,
       "Disk read error", 100},
      {"entry beyond the file comes before the failed table", Portable({.entry = 0x1000, .sections = text}, 0x100),
       {}, "is a portable executable", {"@: Entrypoint = [4096 / 1000h]; RVA = [4096 / 1000h]"}, 0,
       "PE entrypoint exceeds filesize of @"},
      {"optional header size FFFFh puts the table past the end",
       Portable({.entry = 0x80, .sections = {}, .count = 1, .optionalSize = 0xFFFF}), {}, "is a portable executable",
       {"@: Entrypoint = [128 / 0080h]; RVA = [128 / 0080h]", "start comparing at [128 / 0080h]"}, 0, "", 1,
       "Disk read error", 100},
      {"file ending inside the optional header", Portable({.entry = 0x1010, .sections = text}, 0x60), {},
       "is a portable executable",
       {"@: Entrypoint = [0 / 00000000h]; RVA = [0 / 00000000h]", "start comparing at [0 / 00000000h]"}, 0, "", 1,
       "Disk read error", 100},
      // 255 sections seen, of which the cut table's zeroed ones start at RVA 0: the last maps the entry.
      {"section count FFFFh", Portable({.entry = 0x1010, .sections = text, .count = 0xFFFF}), {},
       "is a portable executable", {"@: Entrypoint = [4112 / 1010h]; RVA = [4112 / 1010h]"}, 0,
       "PE entrypoint exceeds filesize of @"},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// ---------------------------------------------------------------- NE

Image NewExe(NEFields fields, size_t size = 0x400) {
  // The NE header sits at 80h, which is also the start position (128) when an entry is out of
  // bounds. Cutting the file to 90h removes the IP and CS fields at 94h and 96h; the row that does
  // so expects the same -1 as CS 0.
  Image image = StubFor(0x80);
  return NE(image, 0x80, fields).size(size);
}

TEST(StartPositions, NewExecutableEntry) {
  // CS is a segment number counted from 1, and the entry is (sector << shift) + IP: 20h << 4 plus
  // 5 is 517. CS 0 gives -1, even for a self-loading file, and is an error only if still negative
  // at the seek: a macro skip of 5 turns it into 4. An entry beyond the file falls back to the
  // header instead of failing. With segmentTable 0 the table overlays the header, so the first
  // sector word is the signature "NE" read as 454Eh, or 17742, already beyond 1024 bytes before
  // any shift.
  const StartCase cases[] = {
      {"entry in segment 2", NewExe({.ip = 5, .cs = 2, .segments = {0x10, 0x20}, .shift = 4}), {},
       "is a new executable", {"start comparing at [517 / 0205h]"}, 517},
      {"self-loading starts at segment 1",
       NewExe({.flagsHigh = 0x08, .ip = 5, .cs = 2, .segments = {0x10, 0x20}, .shift = 4}), {},
       "is a new executable",
       {"is a self-loading NE EXE - starting at CS:IP = 0001h:0000h", "start comparing at [256 / 0100h]"}, 256},
      {"CS 0 fails at the seek", NewExe({.cs = 0, .segments = {0x10}}), {}, "is a new executable",
       {"start comparing at [-1 / FFFFFFFFh]"}, 0, SeekOut},
      {"CS 0 and a skip of 5", NewExe({.cs = 0, .segments = {0x10}}), {"/MACRO5"}, "is a new executable",
       {"evaluating macro commands \"5\" at [-1 / FFFFFFFFh]:", "  Skipping 5 byte(s) to [4 / 0004h]",
        "start comparing at [4 / 0004h]"},
       4},
      {"CS above the segment count", NewExe({.cs = 3, .segments = {0x10, 0x20}}), {}, "is a new executable", {}, 0,
       "@: CS is greater than the segment count."},
      {"entry segment without data", NewExe({.cs = 2, .segments = {0x10, 0}}), {}, "is a new executable", {}, 0,
       "@: segment itself is empty"},
      {"self-loading with CS 0", NewExe({.flagsHigh = 0x08, .cs = 0, .segments = {0x10}}), {},
       "is a new executable",
       {"is a self-loading NE EXE - starting at CS:IP = 0001h:0000h", "start comparing at [-1 / FFFFFFFFh]"}, 0,
       SeekOut},
      {"entry beyond the file starts at the NE header", NewExe({.cs = 1, .segments = {0x1000}, .shift = 4}), {},
       "is a new executable",
       {"@: entrypoint is out of filebounds; defaulting", "start comparing at [128 / 0080h]"}, 128},
      {"entry at the file size", NewExe({.cs = 1, .segments = {0x40}, .shift = 4}), {}, "is a new executable",
       {"start comparing at [1024 / 0400h]"}, 1024},
      {"segment table inside the NE header", NewExe({.cs = 1, .segments = {}, .count = 1, .segmentTable = 0}), {},
       "is a new executable", {"@: entrypoint is out of filebounds; defaulting", "start comparing at [128 / 0080h]"},
       128},
      {"SETIP", NewExe({.cs = 1, .segments = {0x10}}), {"/SETIP1"}, "is a new executable", {}, 0, NoIPChange},
      // 65535 segments: the table read runs past the end of the file.
      {"segment count FFFFh", NewExe({.cs = 1, .segments = {0x10}, .count = 0xFFFF, .shift = 4}), {},
       "is a new executable", {"start comparing at [256 / 0100h]"}, 0, "", 1, "Disk read error", 100},
      {"segment table past the end", NewExe({.cs = 1, .segments = {}, .count = 1, .segmentTable = 0x7FF0}), {},
       "is a new executable", {}, 0, "@: segment itself is empty"},
      {"CS 0 with a failed table: the bounds come first",
       NewExe({.cs = 0, .segments = {}, .count = 1, .segmentTable = 0x7FF0}), {}, "is a new executable",
       {"start comparing at [-1 / FFFFFFFFh]"}, 0, SeekOut},
      {"file ending inside the NE header", NewExe({.cs = 1, .segments = {0x10}}, 0x90), {}, "is a new executable",
       {"start comparing at [-1 / FFFFFFFFh]"}, 0, SeekOut},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// ---------------------------------------------------------------- LE

Image Linear(const LEFields& fields, size_t size = 0x400) {
  // The size is applied last here too, so the default 400h makes 1024 the highest entry accepted,
  // whatever the fields describe.
  Image image = StubFor(0x80);
  return LE(image, 0x80, fields).size(size);
}

TEST(StartPositions, LinearEntry) {
  // Pages of 100h bytes from 200h; objects starting at pages 1 and 2.
  const std::vector<uint32_t> objects = {1, 2};
  // The entry is dataPages + (first page - 1) * pageSize + eip: object 2 gives 200h + 100h + 10h =
  // 310h (784). Object 0 gives position 0 and its eip is ignored. Only the low byte of the object
  // number counts, so 257 selects 1. In the count FFh row object 2 is still read correctly, hence
  // the normal entry line before the late read error. In the negative offset row pageSize is 0, so
  // the page index drops out and 200h + 10h = 528 remains. An empty table at such an offset still
  // causes the seek error, so the seek does not depend on the object count.
  const StartCase cases[] = {
      {"entry in object 2", Linear({.entryObject = 2, .eip = 0x10, .pageSize = 0x100, .dataPages = 0x200, .objects = objects}), {},
       "is a linear executable", {"@: Entrypoint = [784 / 0310h]", "start comparing at [784 / 0310h]"}, 784},
      {"LX", Linear({.signature = "LX", .entryObject = 2, .eip = 0x10, .pageSize = 0x100, .dataPages = 0x200, .objects = objects}),
       {}, "is a linear executable", {"@: Entrypoint = [784 / 0310h]", "start comparing at [784 / 0310h]"}, 784},
      {"entry object 0", Linear({.entryObject = 0, .eip = 0x10, .pageSize = 0x100, .dataPages = 0x200, .objects = objects}), {},
       "is a linear executable", {"@: Entrypoint = [0 / 00000000h]", "start comparing at [0 / 00000000h]"}, 0},
      {"entry object 257 is object 1",
       Linear({.entryObject = 257, .eip = 0x10, .pageSize = 0x100, .dataPages = 0x200, .objects = objects}), {},
       "is a linear executable", {"@: Entrypoint = [528 / 0210h]", "start comparing at [528 / 0210h]"}, 528},
      {"entry at the file size", Linear({.entryObject = 1, .eip = 0x200, .pageSize = 0x100, .dataPages = 0x200, .objects = objects}),
       {}, "is a linear executable", {"@: Entrypoint = [1024 / 0400h]", "start comparing at [1024 / 0400h]"},
       1024},
      {"entry one byte beyond", Linear({.entryObject = 1, .eip = 0x201, .pageSize = 0x100, .dataPages = 0x200, .objects = objects}),
       {}, "is a linear executable", {"@: Entrypoint = [1025 / 0401h]"}, 0, "LE entrypoint exceeds filesize of @"},
      {"SETIP", Linear({.entryObject = 2, .eip = 0x10, .pageSize = 0x100, .dataPages = 0x200, .objects = objects}), {"/ADDIP1"},
       "is a linear executable", {"@: Entrypoint = [784 / 0310h]"}, 0, NoIPChange},
      // 255 objects: the table read runs past the end of the file.
      {"object count FFh",
       Linear({.entryObject = 2, .eip = 0x10, .pageSize = 0x100, .dataPages = 0x200, .objects = objects, .count = 0xFF}), {},
       "is a linear executable", {"@: Entrypoint = [784 / 0310h]", "start comparing at [784 / 0310h]"}, 0, "", 1,
       "Disk read error", 100},
      // A negative table position cannot be reached; the zeroed table gives page index 0.
      {"negative object table offset",
       Linear({.entryObject = 1, .eip = 0x10, .pageSize = 0, .objectTable = 0x80000000u, .dataPages = 0x200,
               .objects = {}, .count = 1}),
       {}, "is a linear executable", {"@: Entrypoint = [528 / 0210h]", "start comparing at [528 / 0210h]"}, 0, "",
       1, "Disk seek error", 156},
      {"empty object table at a negative offset",
       Linear({.entryObject = 1, .objectTable = 0x80000000u, .objects = {}}), {}, "is a linear executable",
       {"@: Entrypoint = [0 / 00000000h]", "start comparing at [0 / 00000000h]"}, 0, "", 1, "Disk seek error", 156},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// ---------------------------------------------------------------- without EXT

TEST(StartPositions, WithoutExtOnlyTheDefaultingLineAndFailuresAreShown) {
  struct Case {
    const char* name;
    Image image;
    std::string out;  // "@" for the name
    // The defaulting NE entry is a notice, so its run still ends with 0; the failed table read
    // ends with 100, as in the PE rows above.
    int exitCode;
  } cases[] = {
      {"NE entry beyond the file", NewExe({.cs = 1, .segments = {0x1000}, .shift = 4}),
       Line("@: entrypoint is out of filebounds; defaulting", 1), 0},
      {"PE table past the end", Portable({.entry = 0x80, .sections = {{0x1000, 0x200}}}, 0x100),
       "IO error: Disk read error - @\r\n", 100},
      {"normal NE entry", NewExe({.cs = 1, .segments = {0x10}}), "", 0},
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure reported until the end of this iteration. The EXPECT
    // checks do not stop the loop, so later rows still run.
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that every row writes its A.EXE through a TempDir of its own.
    TempDir dir;
    dir.write("A.EXE", c.image.bytes());
    RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NOPAS", "/DIFF", "/STOPB1", "A.EXE"});
    // The expected name depends on the temporary directory, so "@" can be replaced only once `dir`
    // exists.
    EXPECT_EQ(r.out, Named(c.out, NameIn(dir, "A.EXE")));
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

TEST(StartPositions, EachFileIsPositionedInTurn) {
  // File 1 passes GOTO 20, file 2 fails it; file 1's whole block comes first.
  TempDir dir;
  // The sizes lie on either side of GOTO 20: 30 bytes contain the position, 10 do not.
  dir.write("A.COM", std::string(30, '\x90'));
  dir.write("B.COM", std::string(10, '\x90'));
  RunResult r = ExtRun(dir, {"/GOTO20"}, {"A.COM", "B.COM"});
  std::string a = NameIn(dir, "A.COM"), b = NameIn(dir, "B.COM");
  std::vector<std::string> options = ExtOptions();
  // Appended last because the echo expected below lists the options in the order they were given.
  options.push_back("/GOTO20");
  // Both kind lines come before any positioning, so the second file is already identified when the
  // first is positioned. The failure on the second file ends the run before any comparison, hence
  // 0 equal bytes, and both files are still closed.
  EXPECT_EQ(r.out, Echo(options) + Kind(a, "is a normal/COM file") + Kind(b, "is a normal/COM file") +
                       Start(a, {"going to [20 / 0014h]", "start comparing at [20 / 0014h]"}) + Line(b + ": ") +
                       Line(b + " - the position [20 / 0014h] is out of file bounds [10 / 000Ah].", 1) +
                       AbortLines("Invalid value for option GOTO", 1) + Line("Found 0 equal bytes", 1) +
                       Line("Closing 2 file(s)", 1));
  // An invalid option value has its own exit code, distinct from the 100 of a read error and the
  // 156 of a seek error.
  EXPECT_EQ(r.exitCode, 149);
}

}  // namespace
}  // namespace vnxtest
