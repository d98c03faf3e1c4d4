// Whole runs with the MACRO option: the syntax of the macro text, and every
// command letter following the instructions of real bytes, with its failures.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/exe_runs.h"
#include "support/fixtures.h"

namespace vnxtest {
namespace {

// Takes ints so that values such as 0xEB or 0xE8 - 1 need no casts in the tables. Bytes are
// appended one at a time, so zero bytes are kept and do not end the string.
std::string B(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes) text += static_cast<char>(b);
  return text;
}

// A plain file of NOPs with instruction bytes at chosen places.
Image Com(size_t size) { return Image(size, 0x90); }

// A DOS executable of NOPs whose entry is the end of its header.
Image Dos(size_t size, uint16_t paragraphs = 2) {
  // The header is written over the NOPs and its size sets the entry: 2 paragraphs of 16 bytes put
  // it at 32, 20h at 512 and 60h at 1536. The first instruction of a case must be placed there.
  Image image = Com(size);
  return MZ(image, {.headerParagraphs = paragraphs});
}

const char* const COM = "is a normal/COM file";
const char* const EXE = "is a DOS executable";
const char* const PEKind = "is a portable executable";
// Raised by a seek beyond the end or before the start of the file. Skips do not seek, so this text
// appears only once a later command or the start itself uses the position.
const char* const SeekOut = "TVNXFile.seek: jump out of file";

// The macro text follows the option name directly, with no separator, so "12j" becomes /MACRO12j.
std::vector<std::string> Macro(const std::string& text) { return {"/MACRO" + text}; }

// The macro is quoted in full, even when it later fails, and "at" is the position before its first
// command: 0 in a plain file, the entry in an executable.
std::string Evaluating(const std::string& text, const std::string& at) {
  return "evaluating macro commands \"" + text + "\" at " + at + ":";
}

// ---------------------------------------------------------------- syntax

TEST(MacroText, ElementsRunFromLeftToRight) {
  // Jumps at 0 (to 4) and at 4 (to 10); at 12 one to 30.
  const Image jumps = Com(64).put(0, B({0xEB, 0x02})).put(4, B({0xEB, 0x04})).put(12, B({0xEB, 0x10}));
  // The word shown is the two bytes after the opcode, low byte first: 02h and the NOP 90h read as
  // 9002h. A short jump uses just the low byte, so the target is 0 + 2 + 2 = 4.
  const std::string first = "  Jump (EBh 9002h) from [0 / 00000000h] to [4 / 0004h]";
  // Starts where the first jump landed: 4 + 2 + 4 = 10. This shows that a command works from the
  // result of the one before it.
  const std::string second = "  Jump (EBh 9004h) from [4 / 0004h] to [10 / 000Ah]";
  // After the expected lines each row gives the start position, or 0 and the abort text. A row
  // with a further 2 aborts during evaluation, before "start comparing". A count takes at most ten
  // digits, so 123456789012 skips 1234567890 and then 12. A tenth digit that would pass 2147483647
  // is used up but not counted: ten nines skip 999999999 and nothing more, while eleven leave one
  // 9 and end at 1000000008. Skipping itself checks no bounds.
  const StartCase cases[] = {
      {"jj", jumps, Macro("jj"), COM,
       {Evaluating("jj", "[0 / 00000000h]"), first, second, "start comparing at [10 / 000Ah]"}, 10},
      {"j_j", jumps, Macro("j_j"), COM,
       {Evaluating("j_j", "[0 / 00000000h]"), first, second, "start comparing at [10 / 000Ah]"}, 10},
      {"j__j", jumps, Macro("j__j"), COM,
       {Evaluating("j__j", "[0 / 00000000h]"), first, second, "start comparing at [10 / 000Ah]"}, 10},
      {"_ alone", jumps, Macro("_"), COM, {Evaluating("_", "[0 / 00000000h]"), "start comparing at [0 / 00000000h]"},
       0},
      {"12j", jumps, Macro("12j"), COM,
       {Evaluating("12j", "[0 / 00000000h]"), "  Skipping 12 byte(s) to [12 / 000Ch]",
        "  Jump (EBh 9010h) from [12 / 000Ch] to [30 / 001Eh]", "start comparing at [30 / 001Eh]"},
       30},
      {"12_5", jumps, Macro("12_5"), COM,
       {Evaluating("12_5", "[0 / 00000000h]"), "  Skipping 12 byte(s) to [12 / 000Ch]",
        "  Skipping 5 byte(s) to [17 / 0011h]", "start comparing at [17 / 0011h]"},
       17},
      {"125", Com(200), Macro("125"), COM,
       {Evaluating("125", "[0 / 00000000h]"), "  Skipping 125 byte(s) to [125 / 007Dh]",
        "start comparing at [125 / 007Dh]"},
       125},
      {"0", jumps, Macro("0"), COM,
       {Evaluating("0", "[0 / 00000000h]"), "  Skipping 0 byte(s) to [0 / 00000000h]",
        "start comparing at [0 / 00000000h]"},
       0},
      {"twelve digits are two counts", jumps, Macro("123456789012"), COM,
       {Evaluating("123456789012", "[0 / 00000000h]"), "  Skipping 1234567890 byte(s) to [1234567890 / 499602D2h]",
        "  Skipping 12 byte(s) to [1234567902 / 499602DEh]", "start comparing at [1234567902 / 499602DEh]"},
       0, SeekOut},
      {"ten nines stop before the overflowing digit", jumps, Macro("9999999999"), COM,
       {Evaluating("9999999999", "[0 / 00000000h]"), "  Skipping 999999999 byte(s) to [999999999 / 3B9AC9FFh]",
        "start comparing at [999999999 / 3B9AC9FFh]"},
       0, SeekOut},
      {"eleven nines", jumps, Macro("99999999999"), COM,
       {Evaluating("99999999999", "[0 / 00000000h]"), "  Skipping 999999999 byte(s) to [999999999 / 3B9AC9FFh]",
        "  Skipping 9 byte(s) to [1000000008 / 3B9ACA08h]", "start comparing at [1000000008 / 3B9ACA08h]"},
       0, SeekOut},
      {"upper-case J", jumps, Macro("J"), COM, {Evaluating("J", "[0 / 00000000h]")}, 0,
       "Cannot evaluate this macro. Error at pos 1 \"J\".", 2},
      {"a blank after a jump", jumps, Macro("j k"), COM, {Evaluating("j k", "[0 / 00000000h]"), first}, 0,
       "Cannot evaluate this macro. Error at pos 2 \" \".", 2},
      {"negative skip", jumps, Macro("-5"), COM, {Evaluating("-5", "[0 / 00000000h]")}, 0,
       "Cannot evaluate this macro. Error at pos 1 \"-\".", 2},
      {"skip past the end, then a command", jumps, Macro("70j"), COM,
       {Evaluating("70j", "[0 / 00000000h]"), "  Skipping 70 byte(s) to [70 / 0046h]"}, 0, SeekOut, 2},
      {"skip past the end, last", jumps, Macro("70"), COM,
       {Evaluating("70", "[0 / 00000000h]"), "  Skipping 70 byte(s) to [70 / 0046h]",
        "start comparing at [70 / 0046h]"},
       0, SeekOut},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// The jump at 3 is five bytes long with a distance of 2, so it lands at 3 + 5 + 2 = 10. Had the
// skip left the RVA at 0, the result would be 7.
TEST(MacroText, SkipsMoveTheRVAToo) {
  // In a plain file the RVA starts at 0: skipping 3 and jumping by RVA from there.
  const StartCase c = {"3r", Com(64).put(3, B({0xE9, 0x02, 0, 0, 0})), Macro("3r"), COM,
                       {Evaluating("3r", "[0 / 00000000h]"), "  Skipping 3 byte(s) to [3 / 0003h]",
                        "  32 bit RVA jmp from [3 / 0003h] to [10 / 000Ah]", "start comparing at [10 / 000Ah]"},
                       10};
  CheckStartRun(c);
}

// ---------------------------------------------------------------- "j"

TEST(Followers, JumpsAndCalls) {
  // NOPs throughout, for the case in which "j" finds no jump and the run dumps the bytes it found
  // instead.
  const Image at100 = Com(256);
  // Short and conditional jumps add 2 and a signed byte: F0h at 20 gives 20 + 2 - 16 = 6. Near
  // jumps and calls add 3 and a word, which counts as negative only if the position of the opcode
  // plus the distance stays above 0. At 10, FFF7h is -9 and leaves 1, so the target is 13 - 9 = 4;
  // FFF6h is -10 and leaves 0, so it counts as 65526 and gives 65539. The dump after a failure
  // holds fewer than ten bytes near the end, and none at the end itself.
  const StartCase cases[] = {
      {"short jump forward", Com(256).put(100, B({0xEB, 0x10})), Macro("100j"), COM,
       {Evaluating("100j", "[0 / 00000000h]"), "  Skipping 100 byte(s) to [100 / 0064h]",
        "  Jump (EBh 9010h) from [100 / 0064h] to [118 / 0076h]", "start comparing at [118 / 0076h]"},
       118},
      {"short jump to itself", Com(256).put(100, B({0xEB, 0xFE})), Macro("100j"), COM,
       {Evaluating("100j", "[0 / 00000000h]"), "  Skipping 100 byte(s) to [100 / 0064h]",
        "  Jump (EBh 90FEh) from [100 / 0064h] to [100 / 0064h]", "start comparing at [100 / 0064h]"},
       100},
      {"conditional jumps are taken", Com(64).put(0, B({0x74, 0x05})), Macro("j"), COM,
       {Evaluating("j", "[0 / 00000000h]"), "  Jump (74h 9005h) from [0 / 00000000h] to [7 / 0007h]",
        "start comparing at [7 / 0007h]"},
       7},
      {"jnz backwards", Com(64).put(20, B({0x75, 0xF0})), Macro("20j"), COM,
       {Evaluating("20j", "[0 / 00000000h]"), "  Skipping 20 byte(s) to [20 / 0014h]",
        "  Jump (75h 90F0h) from [20 / 0014h] to [6 / 0006h]", "start comparing at [6 / 0006h]"},
       6},
      {"jcxz", Com(64).put(0, B({0xE3, 0x01, 0x00})), Macro("j"), COM,
       {Evaluating("j", "[0 / 00000000h]"), "  Jump (E3h 0001h) from [0 / 00000000h] to [3 / 0003h]",
        "start comparing at [3 / 0003h]"},
       3},
      {"near jump back to itself", Com(64).put(10, B({0xE9, 0xFD, 0xFF})), Macro("10j"), COM,
       {Evaluating("10j", "[0 / 00000000h]"), "  Skipping 10 byte(s) to [10 / 000Ah]",
        "  Jump (E9h FFFDh) from [10 / 000Ah] to [10 / 000Ah]", "start comparing at [10 / 000Ah]"},
       10},
      {"near jump back as far as it goes", Com(64).put(10, B({0xE9, 0xF7, 0xFF})), Macro("10j"), COM,
       {Evaluating("10j", "[0 / 00000000h]"), "  Skipping 10 byte(s) to [10 / 000Ah]",
        "  Jump (E9h FFF7h) from [10 / 000Ah] to [4 / 0004h]", "start comparing at [4 / 0004h]"},
       4},
      {"one byte further back counts forward", Com(64).put(10, B({0xE9, 0xF6, 0xFF})), Macro("10j"), COM,
       {Evaluating("10j", "[0 / 00000000h]"), "  Skipping 10 byte(s) to [10 / 000Ah]",
        "  Jump (E9h FFF6h) from [10 / 000Ah] to [65539 / 00010003h]",
        "  @ - the position [65539 / 00010003h] is out of file bounds [64 / 0040h]."},
       0, "Jump #1 is invalid.", 2},
      // 3 - 3 does not lie above 0: the distance counts as 65533 forward.
      {"near jump back to the start counts forward", Com(64).put(3, B({0xE9, 0xFD, 0xFF})), Macro("3j"), COM,
       {Evaluating("3j", "[0 / 00000000h]"), "  Skipping 3 byte(s) to [3 / 0003h]",
        "  Jump (E9h FFFDh) from [3 / 0003h] to [65539 / 00010003h]",
        "  @ - the position [65539 / 00010003h] is out of file bounds [64 / 0040h]."},
       0, "Jump #1 is invalid.", 2},
      {"near call", Com(0x1010).put(0, B({0xE8, 0x00, 0x10})), Macro("j"), COM,
       {Evaluating("j", "[0 / 00000000h]"), "  Jump (E8h 1000h) from [0 / 00000000h] to [4099 / 1003h]",
        "start comparing at [4099 / 1003h]"},
       4099},
      {"the real jump at the entry of a COM file",
       Com(40).put(0, B({0xE9, 0x10, 0x00})).put(19, B({0xB4, 0x09, 0xCD, 0x21})), Macro("j"), COM,
       {Evaluating("j", "[0 / 00000000h]"), "  Jump (E9h 0010h) from [0 / 00000000h] to [19 / 0013h]",
        "start comparing at [19 / 0013h]"},
       19},
      {"no jump", at100, Macro("j"), COM, {Evaluating("j", "[0 / 00000000h]"), "  @ does not have any unconditional jump/call"},
       0, "10 bytes at position [0 / 00000000h]: 90 90 90 90 90 90 90 90 90 90", 2},
      {"no jump near the end", Com(5).put(0, B({0x00, 0x01})), Macro("j"), COM,
       {Evaluating("j", "[0 / 00000000h]"), "  @ does not have any unconditional jump/call"}, 0,
       "10 bytes at position [0 / 00000000h]: 00 01 90 90 90", 2},
      {"at the end of the file", Com(64), Macro("64j"), COM,
       {Evaluating("64j", "[0 / 00000000h]"), "  Skipping 64 byte(s) to [64 / 0040h]",
        "  @ does not have any unconditional jump/call"},
       0, "10 bytes at position [64 / 0040h]:", 2},
      {"past the end of the file", Com(64), Macro("65j"), COM,
       {Evaluating("65j", "[0 / 00000000h]"), "  Skipping 65 byte(s) to [65 / 0041h]"}, 0, SeekOut, 2},
      // The byte after the file reads as 0: the word shown and the distance.
      {"instruction cut by the end", Com(64).put(62, B({0x74, 0xFB})), Macro("62j"), COM,
       {Evaluating("62j", "[0 / 00000000h]"), "  Skipping 62 byte(s) to [62 / 003Eh]",
        "  Jump (74h 00FBh) from [62 / 003Eh] to [59 / 003Bh]", "start comparing at [59 / 003Bh]"},
       59},
      {"displacement cut by the end", Com(64).put(63, B({0xEB})), Macro("63j"), COM,
       {Evaluating("63j", "[0 / 00000000h]"), "  Skipping 63 byte(s) to [63 / 003Fh]",
        "  Jump (EBh 0000h) from [63 / 003Fh] to [65 / 0041h]",
        "  @ - the position [65 / 0041h] is out of file bounds [64 / 0040h]."},
       0, "Jump #1 is invalid.", 2},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// ---------------------------------------------------------------- "k" and "r"

TEST(Followers, ThirtyTwoBitCallsAndJumps) {
  // Both commands add 5 and a signed 32-bit distance, "k" to the file position and "r" to the RVA.
  // A call at 200 with distance -5 gives 200 again; one at 0 with -10 gives -5 and is refused. "k"
  // accepts E8h and answers E9h with a hint, while "r" accepts E9h alone. In the DOS rows the jump
  // stands at 32 or 48, yet the target is 0 + 5 + 0 = 5, because the RVA is 0 there and not the
  // file position.
  const StartCase cases[] = {
      {"call to itself", Com(256).put(200, B({0xE8, 0xFB, 0xFF, 0xFF, 0xFF})), Macro("200k"), COM,
       {Evaluating("200k", "[0 / 00000000h]"), "  Skipping 200 byte(s) to [200 / 00C8h]",
        "  32 bit jmp from [200 / 00C8h] to [200 / 00C8h]", "start comparing at [200 / 00C8h]"},
       200},
      {"call forward", Com(64).put(0, B({0xE8, 0x10, 0, 0, 0})), Macro("k"), COM,
       {Evaluating("k", "[0 / 00000000h]"), "  32 bit jmp from [0 / 00000000h] to [21 / 0015h]",
        "start comparing at [21 / 0015h]"},
       21},
      {"call before the start", Com(64).put(0, B({0xE8, 0xF6, 0xFF, 0xFF, 0xFF})), Macro("k"), COM,
       {Evaluating("k", "[0 / 00000000h]"), "  32 bit jmp from [0 / 00000000h] to [-5 / FFFFFFFBh]",
        "  @ - the position [-5 / FFFFFFFBh] is out of file bounds [64 / 0040h]."},
       0, "32 Bit jump #1 is invalid.", 2},
      {"E9h wants r", Com(64).put(0, B({0xE9, 0x10, 0, 0, 0})), Macro("k"), COM, {Evaluating("k", "[0 / 00000000h]")},
       0, "Found E9h - use \"r\" instead of \"k\".", 2},
      {"no call", Com(64).put(0, B({0xE8 - 1})), Macro("k"), COM,
       {Evaluating("k", "[0 / 00000000h]"), "  @ does not have any unconditional 32 bit jump/call"}, 0,
       "10 bytes at position [0 / 00000000h]: E7 90 90 90 90 90 90 90 90 90", 2},
      {"RVA jump in a plain file", Com(64).put(0, B({0xE9, 0x0A, 0, 0, 0})), Macro("r"), COM,
       {Evaluating("r", "[0 / 00000000h]"), "  32 bit RVA jmp from [0 / 00000000h] to [15 / 000Fh]",
        "start comparing at [15 / 000Fh]"},
       15},
      {"r on a call", Com(64).put(0, B({0xE8, 0x0A, 0, 0, 0})), Macro("r"), COM,
       {Evaluating("r", "[0 / 00000000h]"), "  @ does not have any unconditional 32 bit RVA jump/call"}, 0,
       "10 bytes at position [0 / 00000000h]: E8 0A 00 00 00 90 90 90 90 90", 2},
      {"RVA jump out of the file", Com(64).put(0, B({0xE9, 0x00, 0x01, 0, 0})), Macro("r"), COM,
       {Evaluating("r", "[0 / 00000000h]"), "  32 bit RVA jmp from [0 / 00000000h] to [261 / 0105h]",
        "  @ - the position [261 / 0105h] is out of file bounds [64 / 0040h]."},
       0, "32 Bit RVA jump #1 is invalid.", 2},
      // The RVA of a DOS executable starts at 0, not at its entry.
      {"RVA jump in a DOS executable", Dos(64).put(32, B({0xE9, 0, 0, 0, 0})), Macro("r"), EXE,
       {"original CS:IP = 0000h:0000h \xF0 [32 / 0020h]", Evaluating("r", "[32 / 0020h]"),
        "  32 bit RVA jmp from [32 / 0020h] to [5 / 0005h]", "start comparing at [5 / 0005h]"},
       5},
      // A long call sets the RVA to 0: without that it would be 4 + 5.
      {"long call resets the RVA", Dos(64).put(36, B({0x9A, 0x10, 0, 0, 0})).put(48, B({0xE9, 0, 0, 0, 0})),
       Macro("4cr"), EXE,
       {"original CS:IP = 0000h:0000h \xF0 [32 / 0020h]", Evaluating("4cr", "[32 / 0020h]"),
        "  Skipping 4 byte(s) to [36 / 0024h]", "  Long call (9Ah) to [48 / 0030h]",
        "  32 bit RVA jmp from [48 / 0030h] to [5 / 0005h]", "start comparing at [5 / 0005h]"},
       5},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// A PE file whose first section holds the entry RVA 1000h at 200h, the second RVA 2000h at 300h.
Image Portable(size_t size = 0x400) {
  // The stub leaves the PE header at 40h, and the failing section table case counts on this when
  // it overwrites the entry field at 40h + 28h.
  Image image = StubFor(0x40);
  // The size is set last and fixes the final length, so a small value such as 100h cuts off
  // whatever was laid out behind it, the contents of both sections included.
  return PE(image, 0x40, {.entry = 0x1000, .sections = {{0x1000, 0x200}, {0x2000, 0x300}}}).size(size);
}

// An RVA jump has to be turned back into a file position through the section table, so the target
// depends on the section it falls into. The first three cases reach RVA 2000h, which is 300h in
// the file, by different ways.
TEST(Followers, RVAJumpsInPortableExecutables) {
  // The entry is shown both as file position and as RVA. Evaluation begins with this pair, and the
  // commands must move the two together.
  const std::string entry = "@: Entrypoint = [512 / 0200h]; RVA = [4096 / 1000h]";
  // The distances shrink by what was passed before the jump. After the short jump to 205h the RVA
  // is 1005h, and 1005h + 5 + FF6h = 2000h; after a skip of 4 it is 1004h + 5 + FF7h. A command
  // that moved only the file position would miss 2000h. With "k" the same FFBh gives 200h + 5 +
  // FFBh = 1200h, beyond the 400h bytes of the file.
  const StartCase cases[] = {
      {"RVA 1000h plus FFBh plus 5 is RVA 2000h", Portable().put(0x200, B({0xE9, 0xFB, 0x0F, 0, 0})), Macro("r"),
       PEKind,
       {entry, Evaluating("r", "[512 / 0200h]"), "  32 bit RVA jmp from [512 / 0200h] to [768 / 0300h]",
        "start comparing at [768 / 0300h]"},
       0x300},
      {"a short jump moves the RVA", Portable().put(0x200, B({0xEB, 0x03})).put(0x205, B({0xE9, 0xF6, 0x0F, 0, 0})),
       Macro("jr"), PEKind,
       {entry, Evaluating("jr", "[512 / 0200h]"), "  Jump (EBh 0003h) from [512 / 0200h] to [517 / 0205h]",
        "  32 bit RVA jmp from [517 / 0205h] to [768 / 0300h]", "start comparing at [768 / 0300h]"},
       0x300},
      {"a skip moves the RVA", Portable().put(0x204, B({0xE9, 0xF7, 0x0F, 0, 0})), Macro("4r"), PEKind,
       {entry, Evaluating("4r", "[512 / 0200h]"), "  Skipping 4 byte(s) to [516 / 0204h]",
        "  32 bit RVA jmp from [516 / 0204h] to [768 / 0300h]", "start comparing at [768 / 0300h]"},
       0x300},
      // k adds file distances: across sections it lands elsewhere than r.
      {"k across sections", Portable().put(0x200, B({0xE8, 0xFB, 0x0F, 0, 0})), Macro("k"), PEKind,
       {entry, Evaluating("k", "[512 / 0200h]"), "  32 bit jmp from [512 / 0200h] to [4608 / 1200h]",
        "  @ - the position [4608 / 1200h] is out of file bounds [1024 / 0400h]."},
       0, "32 Bit jump #1 is invalid.", 2},
      {"a failed section table is reported by the first command's seek",
       Portable(0x100).put(0x80, B({0xE9, 0, 0, 0, 0})).u32(0x40 + 0x28, 0x80), Macro("r"), PEKind,
       {"@: Entrypoint = [128 / 0080h]; RVA = [128 / 0080h]", Evaluating("r", "[128 / 0080h]")}, 0, "", 2,
       "Disk read error", 100},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// ---------------------------------------------------------------- "m"

TEST(Followers, MovJumps) {
  // Opcodes B8h to BFh are accepted, with B7h and C0h as the neighbours that are refused. In a COM
  // file the value is an address that starts at 100h, so 0200h leads to 256 and 0050h to 80 - 256
  // = -176. In the DOS case 200h is added to 600h, which gives 800h. The jump line is printed
  // before the bounds check, so a refused target still appears in the output.
  const StartCase cases[] = {
      {"COM values count from 100h", Com(0x200).put(0, B({0xB8, 0x00, 0x02})), Macro("m"), COM,
       {Evaluating("m", "[0 / 00000000h]"), "  MOV jump (B8h) to [256 / 0100h]", "start comparing at [256 / 0100h]"},
       256},
      {"DOS values are distances", Dos(0x900, 0x60).put(0x600, B({0xB8, 0x00, 0x02})), Macro("m"), EXE,
       {"original CS:IP = 0000h:0000h \xF0 [1536 / 0600h]", Evaluating("m", "[1536 / 0600h]"),
        "  MOV jump (B8h) to [2048 / 0800h]", "start comparing at [2048 / 0800h]"},
       0x800},
      {"BFh is the last register", Com(0x200).put(0, B({0xBF, 0x10, 0x01})), Macro("m"), COM,
       {Evaluating("m", "[0 / 00000000h]"), "  MOV jump (BFh) to [16 / 0010h]", "start comparing at [16 / 0010h]"},
       16},
      {"B7h is no word move", Com(0x200).put(0, B({0xB7, 0x10, 0x01})), Macro("m"), COM,
       {Evaluating("m", "[0 / 00000000h]"), "  @ - unsupported \"MOV reg, value\" command was found B7h"}, 0,
       "10 bytes at position [0 / 00000000h]: B7 10 01 90 90 90 90 90 90 90", 2},
      {"C0h is no move", Com(0x200).put(0, B({0xC0})), Macro("m"), COM,
       {Evaluating("m", "[0 / 00000000h]"), "  @ - unsupported \"MOV reg, value\" command was found C0h"}, 0,
       "10 bytes at position [0 / 00000000h]: C0 90 90 90 90 90 90 90 90 90", 2},
      {"a value below 100h leads before a COM file", Com(0x200).put(0, B({0xB9, 0x50, 0x00})), Macro("m"), COM,
       {Evaluating("m", "[0 / 00000000h]"), "  MOV jump (B9h) to [-176 / FFFFFF50h]",
        "  @ - the position [-176 / FFFFFF50h] is out of file bounds [512 / 0200h]."},
       0, "MOV jump (B9h) is invalid.", 2},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// ---------------------------------------------------------------- "c"

TEST(Followers, LongCalls) {
  // The operand holds the offset first and then the segment, and the target is header size plus
  // segment times 16 plus offset: 200h + 200h + 10h = 410h. Segment FFFFh gives 200h + FFFF0h =
  // 1001F0h, far beyond the file. For COM files the kind is checked before a byte is read: at
  // position 99 of a 64-byte file the answer is the same refusal and not a seek error.
  const StartCase cases[] = {
      {"header plus segment plus offset", Dos(0x500, 0x20).put(0x200, B({0x9A, 0x10, 0x00, 0x20, 0x00})),
       Macro("c"), EXE,
       {"original CS:IP = 0000h:0000h \xF0 [512 / 0200h]", Evaluating("c", "[512 / 0200h]"),
        "  Long call (9Ah) to [1040 / 0410h]", "start comparing at [1040 / 0410h]"},
       0x410},
      {"no long call", Dos(0x500, 0x20), Macro("c"), EXE,
       {"original CS:IP = 0000h:0000h \xF0 [512 / 0200h]", Evaluating("c", "[512 / 0200h]"),
        "  @ does not have a long call at pos [512 / 0200h]"},
       0, "10 bytes at position [512 / 0200h]: 90 90 90 90 90 90 90 90 90 90", 2},
      {"target beyond the file", Dos(0x500, 0x20).put(0x200, B({0x9A, 0x00, 0x00, 0xFF, 0xFF})), Macro("c"), EXE,
       {"original CS:IP = 0000h:0000h \xF0 [512 / 0200h]", Evaluating("c", "[512 / 0200h]"),
        "  Long call (9Ah) to [1049072 / 001001F0h]",
        "  @ - the position [1049072 / 001001F0h] is out of file bounds [1280 / 0500h]."},
       0, "Long call (9Ah) is invalid.", 2},
      {"COM files have none", Com(64).put(0, B({0x9A, 0, 0, 0, 0})), Macro("c"), COM,
       {Evaluating("c", "[0 / 00000000h]")}, 0, "Long call macro (\"c\") is not available for COM files.", 2},
      {"COM files have none, even past their end", Com(64), Macro("99c"), COM,
       {Evaluating("99c", "[0 / 00000000h]"), "  Skipping 99 byte(s) to [99 / 0063h]"}, 0,
       "Long call macro (\"c\") is not available for COM files.", 2},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// ---------------------------------------------------------------- "f"

TEST(Followers, FarJumpsThroughAPointer) {
  // The lines shared by the cases whose pointer is at 20h. The operand 0120h is an address counted
  // from 100h, so the pointer lies at 120h - 100h = 32. The "h" after the bracket is part of the
  // printed text.
  const std::vector<std::string> head = {Evaluating("f", "[0 / 00000000h]"), "  jump goes to [32 / 0020h]h"};
  // Returns the shared lines followed by those of one case. It works on a copy, so "head" stays
  // the same for the next row.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> lines = head;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  // The pointer holds offset, then segment, and 10h is taken from the segment, matching the 100h
  // bytes by which COM addresses are ahead of the file. 0110h:0005h becomes 0100h:0005h, which is
  // 1005h. Segment 0 wraps to FFF0h, so offset 0110h gives FFF00h + 110h = 100010h. Bytes missing
  // at the end of the file read as 0, which leads to the same wrapped segment. Unlike "c", this
  // command looks at the bytes first: an EXE file hears of the missing support only if FFh 2Eh is
  // there.
  const StartCase cases[] = {
      {"segment 0110h becomes 0100h", Com(0x1010).put(0, B({0xFF, 0x2E, 0x20, 0x01})).put(0x20, B({5, 0, 0x10, 1})),
       Macro("f"), COM,
       with({"  found target address 0100h:0005h", "  far jump (2EFFh) to [4101 / 1005h]",
             "start comparing at [4101 / 1005h]"}),
       0x1005},
      {"segment 0 becomes FFF0h", Com(0x100).put(0, B({0xFF, 0x2E, 0x20, 0x01})).put(0x20, B({0x10, 1, 0, 0})),
       Macro("f"), COM,
       with({"  found target address FFF0h:0110h", "  far jump (2EFFh) to [1048592 / 00100010h]",
             "  @ - the position [1048592 / 00100010h] is out of file bounds [256 / 0100h]."}),
       0, "Far jump (2EFFh) is invalid.", 2},
      {"pointer cut by the end of the file", Com(0x22).put(0, B({0xFF, 0x2E, 0x20, 0x01})).put(0x20, B({5, 0})),
       Macro("f"), COM,
       with({"  found target address FFF0h:0005h", "  far jump (2EFFh) to [1048325 / 000FFF05h]",
             "  @ - the position [1048325 / 000FFF05h] is out of file bounds [34 / 0022h]."}),
       0, "Far jump (2EFFh) is invalid.", 2},
      {"pointer before the file", Com(0x100).put(0, B({0xFF, 0x2E, 0x10, 0x00})), Macro("f"), COM,
       {Evaluating("f", "[0 / 00000000h]"), "  jump goes to [-240 / FFFFFF10h]h"}, 0, SeekOut, 2},
      {"no far jump", Com(0x100).put(0, B({0xFF, 0x2F})), Macro("f"), COM,
       {Evaluating("f", "[0 / 00000000h]"), "  @ does not contain a far call at pos [0 / 00000000h]"}, 0,
       "10 bytes at position [0 / 00000000h]: FF 2F 90 90 90 90 90 90 90 90", 2},
      {"not in EXE files", Dos(0x100).put(32, B({0xFF, 0x2E, 0x20, 0x01})), Macro("f"), EXE,
       {"original CS:IP = 0000h:0000h \xF0 [32 / 0020h]", Evaluating("f", "[32 / 0020h]")}, 0,
       "Far jump is not implemented for EXE files.", 2},
      {"wrong bytes in an EXE file", Dos(0x100), Macro("f"), EXE,
       {"original CS:IP = 0000h:0000h \xF0 [32 / 0020h]", Evaluating("f", "[32 / 0020h]"),
        "  @ does not contain a far call at pos [32 / 0020h]"},
       0, "10 bytes at position [32 / 0020h]: 90 90 90 90 90 90 90 90 90 90", 2},
  };
  for (const StartCase& c : cases) CheckStartRun(c);
}

// ---------------------------------------------------------------- "o"

Image Overlaid(size_t size, uint16_t pages, uint16_t last) {
  // Sets the two header fields that give the size of the load image. They are independent of
  // "size", so a case can place the end of the image inside the file, beyond it or before its
  // start.
  Image image = Com(size);
  return MZ(image, {.lastPageBytes = last, .pages = pages});
}

TEST(Followers, Overlays) {
  // CS:IP of 0:0 stands for the end of the 32-byte header, where evaluation begins in the cases
  // built with Overlaid.
  const std::string entry = "original CS:IP = 0000h:0000h \xF0 [32 / 0020h]";
  // An NE file whose new header lies at 480h: under NONE it is a DOS executable of 47Fh bytes.
  Image ne = Overlaid(0x500, 3, 100);
  // The offset at 3Ch is written first and the NE header is then placed at the same 480h; if the
  // two differed, the signature would not be found there.
  NE(ne.u32(0x3C, 0x480), 0x480, {.cs = 1, .segments = {0x10}});
  // Fixes the length at 500h, the size on disk that the last line of the expected output gives for
  // this file.
  ne.size(0x500);
  // The overlay begins at (pages - 1) * 512 + last page bytes: 2 * 512 + 100 = 1124. The result
  // does not depend on the current position, so even a skip far past the end does no harm before
  // "o". With 0 pages the sum is -512 + 100 = -412, which is refused like 1124 in a file of 1000
  // bytes. COM and PE files are turned away by their kind, before a position is worked out.
  const StartCase cases[] = {
      {"end of the load image", Overlaid(1200, 3, 100), Macro("o"), EXE,
       {entry, Evaluating("o", "[32 / 0020h]"), "  Found overlay position [1124 / 0464h]",
        "start comparing at [1124 / 0464h]"},
       1124},
      {"from any position", Overlaid(1200, 3, 100), Macro("99999o"), EXE,
       {entry, Evaluating("99999o", "[32 / 0020h]"), "  Skipping 99999 byte(s) to [100031 / 000186BFh]",
        "  Found overlay position [1124 / 0464h]", "start comparing at [1124 / 0464h]"},
       1124},
      {"image size beyond the file", Overlaid(1000, 3, 100), Macro("o"), EXE,
       {entry, Evaluating("o", "[32 / 0020h]"), "  Found overlay position [1124 / 0464h]",
        "  @ - the position [1124 / 0464h] is out of file bounds [1000 / 03E8h]."},
       0, "Overlay position is not valid", 2},
      {"negative image size", Overlaid(1000, 0, 100), Macro("o"), EXE,
       {entry, Evaluating("o", "[32 / 0020h]"), "  Found overlay position [-412 / FFFFFE64h]",
        "  @ - the position [-412 / FFFFFE64h] is out of file bounds [1000 / 03E8h]."},
       0, "Overlay position is not valid", 2},
      {"only for DOS executables", Com(64), Macro("o"), COM, {Evaluating("o", "[0 / 00000000h]")}, 0,
       "Overlays are only supported for DOS EXE", 2},
      {"not for PE files", Portable(), Macro("o"), PEKind,
       {"@: Entrypoint = [512 / 0200h]; RVA = [4096 / 1000h]", Evaluating("o", "[512 / 0200h]")}, 0,
       "Overlays are only supported for DOS EXE", 2},
  };
  for (const StartCase& c : cases) CheckStartRun(c);

  // Under NONE the NE file counts as a DOS executable.
  TempDir dir;
  // Run outside the table because NONE prints two more lines before the kind, so the expected
  // output is put together by hand.
  dir.write("A.EXE", ne.bytes());
  RunResult r = ExtRun(dir, {"/NONE", "/MACROo"}, {"A.EXE"});
  std::string a = NameIn(dir, "A.EXE");
  std::vector<std::string> options = ExtOptions();
  options.insert(options.end(), {"/NONE", "/MACROo"});
  // The header at 480h, 1152, leaves 1151 bytes. The overlay position 1124 lies below that limit,
  // so it is still a valid start after the cut. The tail names start, cut size and size on disk,
  // in this order.
  EXPECT_EQ(r.out, Echo(options) + Line(a + ": is a new executable but treated as a DOS EXE") +
                       Line(a + ": setting new size: 1151") + Kind(a, EXE) +
                       Start(a, {entry, Evaluating("o", "[32 / 0020h]"), "  Found overlay position [1124 / 0464h]",
                                 "start comparing at [1124 / 0464h]"}) +
                       OneByteTail({{a, 1124, 1151, 0x500}}));
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
}  // namespace vnxtest
