/*
 * Builds a table with one text for each of the 256 byte values and turns an entry into the opcode
 * column of a listing line. The regular blocks are put together from operation, register and
 * condition names; FixedNames then fills the values that follow no such pattern. An @ in a stored
 * text marks where the column shows " ..".
 */
#include "output/opcode_names.h"

#include "output/channel.h"

namespace {

const char* const Reg16Names[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const Reg8Names[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
// One-letter conditions carry a blank, so that "jo @" and "jno@" come out equally long.
const char* const CondNames[16] = {"o ", "no", "b ", "ae", "e ", "ne", "be", "a ",
                                   "s ", "ns", "p ", "np", "l ", "ge", "le", "g "};
const char* const AluNames[8] = {"add@", "or@", "adc @", "sbb @", "and@", "sub@", "xor@", "cmp@"};

// 00h-3Fh whose low three bits are 6 and 7, in value order.
const char* const SegmentNames[8] = {"push es", "push cs", "push ss", "push ds", "es:", "cs:", "ss:", "ds:"};
const char* const PopAdjustNames[8] = {"pop es", "pop cs", "pop ss", "pop ds", "daa", "das", "aaa", "aas"};

// For such opcodes bits 3 to 5 of the following byte choose the operation. The table knows the
// opcode alone, so the text lists the eight choices in the order of those bits, with ? for one
// that has no name here.
const char* const ShiftGroup = "rol / ror / rcl / rcr / shl / shr / ? / sar@";
const char* const CoprocessorName = "; coprocessor method";

struct NamedRange {
  uint8_t first;
  std::array<const char*, 16> names;  // one per value from `first` on, up to the first null
};

// Every value whose text is given one by one, with the group texts repeated
// for each value they cover.
const NamedRange FixedNames[] = {
    {0x60, {"pusha", "popa", "bound@", "arpl@", "fs:", "gs:", "db 66h", "db 67h", "push@", "imul@", "push@",
            "imul@", "insb ", "insw ", "outsb", "outsw"}},
    {0x80, {"add / or / adc / sbb / and / sub / xor / cmp@", "add / or / adc / sbb / and / sub / xor / cmp@",
            "add / or / adc / sbb / and / sub / xor / cmp@", "add / or / adc / sbb / and / sub / xor / cmp@",
            "test@", "test@", "xchg@", "xchg@", "mov@ ", "mov@ ", "mov@ ", "mov@ ", "mov@ ", "lea@ ", "mov@ ",
            "pop@ "}},
    {0x90, {"nop"}},
    {0x98, {"cbw", "cwd", "call@", "fwait", "pushf", "popf ", "sahf ", "lahf "}},
    {0xA0, {"mov@", "mov@", "mov@", "mov@", "movsb", "movsw", "cmpsb", "cmpsw", "test@", "test@", "stosb",
            "stosw", "lodsb", "lodsw", "scasb", "scasw"}},
    {0xC0, {ShiftGroup, ShiftGroup, "retn@ ", "retn  ", "les@  ", "lds@  ", "mov@  ", "mov@  ", "enter@",
            "leave ", "retf@ ", "retf  ", "int 3 ", "int@  ", "into  ", "iret  "}},
    {0xD0, {ShiftGroup, ShiftGroup, ShiftGroup, ShiftGroup, "aam@", "aad@", "setalc", "xlat", CoprocessorName,
            CoprocessorName, CoprocessorName, CoprocessorName, CoprocessorName, CoprocessorName,
            CoprocessorName, CoprocessorName}},
    {0xE0, {"loopne@", "loope@", "loop@", "jcxz@", "in al,@", "in ax,@", "out@, al", "out@, ax", "call@",
            "jmp @", "jmp @", "jmps@", "in al, dx", "in ax, dx", "out dx, al", "out dx, ax"}},
    {0xF0, {"lock", "?", "repne", "repe", "hlt", "cmc", "test / ? / not / neg / mul / imul/ div / idiv@",
            "test / ? / not / neg / mul / imul/ div / idiv@", "clc", "stc", "cli", "sti", "cld", "std",
            "inc / dec / push@", "inc / dec / push@"}},
};

std::array<Text, 256> BuildOpcodeNames() {
  std::array<Text, 256> names;
  for (unsigned value = 0x00; value <= 0x3F; ++value) {
    // The low three bits choose the form, the next three the row. 2Eh has low 6 and row 5, which
    // gives "cs:"; 2Ch has low 4 in the same row and gives "sub@".
    unsigned low = value & 7, row = value >> 3;
    names[value] = low <= 5 ? AluNames[row] : low == 6 ? SegmentNames[row] : PopAdjustNames[row];
  }
  // In these blocks the low three bits are the register number, so the name arrays must stay in
  // that order: BCh is B8h + 4 and becomes "mov sp,@".
  for (unsigned n = 0; n < 8; ++n) {
    names[0x40 + n] = cat("inc ", Reg16Names[n]);
    names[0x48 + n] = cat("dec ", Reg16Names[n]);
    names[0x50 + n] = cat("push ", Reg16Names[n]);
    names[0x58 + n] = cat("pop ", Reg16Names[n]);
    names[0xB0 + n] = cat("mov ", Reg8Names[n], ",@");
    names[0xB8 + n] = cat("mov ", Reg16Names[n], ",@");
  }
  for (unsigned n = 0; n < 16; ++n) names[0x70 + n] = cat("j", CondNames[n], "@");
  // Starts at 1 because 90h, the exchange of ax with itself, gets "nop" from FixedNames.
  for (unsigned n = 1; n < 8; ++n) names[0x90 + n] = cat("xchg ", Reg16Names[n], ", ax");
  for (const NamedRange& range : FixedNames) {
    unsigned value = range.first;
    for (const char* name : range.names) {
      // A list of fewer than 16 names is filled up with nulls. The one at 90h therefore stops
      // after "nop" and leaves the xchg texts from 91h on as they are.
      if (name == nullptr) break;
      names[value++] = name;
    }
  }
  return names;
}

}  // namespace

// Filled during static initialization, so an initializer in another source file must not count on
// it being ready.
const std::array<Text, 256> OpcodeNames = BuildOpcodeNames();

// B3h is the vertical box line of code page 437, so the result has to pass through the channel's
// conversion. 04h, stored as "add@", is shown as "add ..".
Text OpcodeColumn(uint8_t value) { return cat("   \xB3 ", ReplaceFirst(OpcodeNames[value], "@", " ..")); }

void ShowOpcode(uint8_t value) { OutWrite(OpcodeColumn(value)); }
