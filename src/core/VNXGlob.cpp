/*
 * Holds the run's option table, its settings and its table of compared files. A caller resets the
 * settings, turns on switches by option id, and then lets the check functions read each
 * switched-on option's value by its keyword into a variable the caller names. Bad input goes to
 * AbortRun with a message built from the same keyword. Compared files are reached by a number from
 * 1 through FileRecord, which the other numbered helpers use, so AllocateFileTable has to run
 * before any of them.
 */
#include "core/VNXGlob.h"

#include "files/VNXFile.h"
#include "options/XCmdLine.h"
#include "output/VNXOut.h"
#include "support/XBytes.h"

// Lookups index by row position and do not consult the Id column, so row n must describe the
// OptionId of value n. A row inserted in the middle shifts the rows after it, and the enum,
// OptionCount and the id limits must move with it. Displays from row 8 on are padded to seven
// characters, which lines up the descriptions: "ENDn" takes three blanks, "PASLENn" none.
const std::array<TOptionEntry, OptionCount> OptionTable = {{
    {0, "c", "c", false, "evaluate a long call (only EXE)"},
    {1, "f", "f", false, "evaluate a far jump"},
    {2, "j", "j", false, "evaluate a jump/call"},
    {3, "k", "k", false, "evaluate a 32 bit jump/call (E8h)"},
    {4, "m", "m", false, "evaluate a MOV jump"},
    {5, "r", "r", false, "evaluate a 32 bit RVA jump (E9h)"},
    {6, "o", "o", false, "goto overlay of DOS EXE"},
    {7, "_", "_", false, "seperator for macro commands (ignored)"},
    {8, "ADDIPn ", "ADDIP", false, "add IP to old one (subtract if n < 0)"},
    {9, "BIN    ", "BIN", true, "create binary output to STDOUT"},
    {10, "BIT    ", "BIT", true, "compare bits instead of bytes"},
    {11, "DIFF   ", "DIFF", true, "show only NOT identical bytes"},
    {12, "ENDn   ", "END", false, "go to the end of the file - n Bytes."},
    {13, "EXT    ", "EXT", true, "extended output"},
    {14, "FILLn  ", "FILL", false, "also write the identical bytes in /DIFF mode"},
    {15, "GOTOn  ", "GOTO", false, "start comparing at the specified position"},
    {16, "?, /H  ", "HELP", false, "this help screen"},
    {17, "MACROx ", "MACRO", false, "execute macro commands \"x\""},
    {18, "MAGICn ", "MAGIC", false, "set the magic number for the Pascal output"},
    {19, "MAXn   ", "MAX", true, "set the maximum filesize (infinite)"},
    {20, "MINn   ", "MIN", true, "set the minimum filesize (0)"},
    {21, "NAMEx  ", "NAME", true, "set \"x\" as Pascal file"},
    {22, "NOCFG  ", "NOCFG", false, "do not use the configuration file"},
    {23, "NODIS  ", "NODIS", true, "do not disassemble"},
    {24, "NOHEAD ", "NOHEAD", true, "disable output of header"},
    {25, "NOPAS  ", "NOPAS", true, "do not write to Pascal file"},
    {26, "NOCON  ", "NOCON", true, "do not write to STDOUT"},
    {27, "NONE   ", "NONE", true, "do not compare NE/PE executables"},
    {28, "OOVER  ", "OOVER", true, "overwrite the output file"},
    {29, "OUTx   ", "OUT", true, "write the output to the file x"},
    {30, "OVER   ", "OVER", true, "overwrite the Pascal file without asking"},
    {31, "PASLENn", "PASLEN", false, "set the length of the Pascal file to n (80)"},
    {32, "SETIPn ", "SETIP", false, "change IP to n"},
    {33, "STOPBn ", "STOPB", false, "stop comapring after n bytes (infinite)"},
    {34, "STOPEn ", "STOPE", false, "stop comapring after n-th byte mismatch (infinite)"},
    {35, "STOPMn ", "STOPM", false, "stop comapring after n matches (infinite)"},
}};

Text OptionLine(uint8_t id) {
  return cat("/", OptionTable[id].Display, "  ", OptionTable[id].Description);
}

// The bare name, without the padding and value letter of Display: "END" rather than "ENDn   ". The
// checks look the option's value up under this name.
Text Keyword(uint8_t id) { return OptionTable[id].Keyword; }

// ---------------------------------------------------------------- settings

std::array<bool, OptionCount> Switches{};
int32_t IPValue = 0;
int32_t EndDistance = 0;
int32_t GotoPosition = 0;
int32_t MinSize = 0;
// The largest int32_t, so by default no file size can exceed it.
int32_t MaxSize = 2147483647;
// The three stop limits start at 0, where the option texts give their default as infinite.
int32_t StopBytes = 0;
int32_t StopErrors = 0;
int32_t StopMatches = 0;
uint8_t MagicNumber = 0;
Text MacroText;

// Repeats the initial values above, so a changed default must be changed in both places. It also
// belongs before the option checks, since a value whose switch is off keeps what was set here.
void ResetSettings() {
  Switches.fill(false);
  IPValue = EndDistance = GotoPosition = MinSize = 0;
  MaxSize = 2147483647;
  StopBytes = StopErrors = StopMatches = 0;
  MagicNumber = 0;
  MacroText.clear();
}

// ---------------------------------------------------------------- option checks

void ShowOptionLine(uint8_t id) { ShowLine(OptionLine(id)); }

void CheckExclusive(uint8_t a, uint8_t b) {
  if (IsOn(a) && IsOn(b)) {
    AbortRun(cat("It's not possible to use /", Keyword(a), " and /", Keyword(b), " at the same time"));
  }
}

// Tests only that some text was given, not that it is a number or in range.
void RequireValue(uint8_t id) {
  if (IsOn(id) && OptionText(Keyword(id)).empty()) {
    AbortRun(cat("Please give a value for option ", Keyword(id)));
  }
}

// Both bounds are accepted: with 1 and 80, 80 passes and 81 aborts. The value is stored before the
// test, so the variable already holds the rejected number when AbortRun is called.
void ReadRangeValue(uint8_t id, int32_t& value, int32_t min, int32_t max) {
  if (!IsOn(id)) return;
  value = OptionNumber(Keyword(id));
  if (value < min || value > max) {
    AbortRun(cat("Invalid value for option ", Keyword(id), ". ", "Valid values are between ", IntToText(min),
                 " and ", IntToText(max), "."));
  }
}

void ReadMinValue(uint8_t id, int32_t& value, int32_t min) {
  if (!IsOn(id)) return;
  value = OptionNumber(Keyword(id));
  if (value < min) {
    AbortRun(cat("Invalid value for option ", Keyword(id), ". ", "Valid values are greater than ", IntToText(min),
                 "."));
  }
}

void ReadTextValue(uint8_t id, Text& text, size_t maxLength) {
  if (!IsOn(id)) return;
  // Cut first, then tested, so the check sees the text that is actually stored.
  text = CutText(OptionText(Keyword(id)), maxLength);
  if (text.empty()) AbortRun(cat("An empty string is not valid for option ", Keyword(id), "."));
}

// ---------------------------------------------------------------- compared files

std::unique_ptr<std::array<TVNXFile, MaxFiles>> FileTable;
uint8_t FileCount = 0;
uint8_t OpenCount = 0;
TFileKind FileKind = fkNormal;
uint8_t PETableCount = 0;

void AllocateFileTable() {
  // Assigning a new table destroys the previous one, and references obtained from FileRecord die
  // with it.
  FileTable = std::make_unique<std::array<TVNXFile, MaxFiles>>();
  FileCount = 0;
}

void ReleaseFileTable() { FileTable.reset(); }

// Maps 1..10 to indexes 0..9 without a check: n = 0 or a released table is undefined behaviour.
TVNXFile& FileRecord(uint8_t n) { return (*FileTable)[n - 1]; }

void FileMessage(uint8_t n, const Text& text) { ShowExtended(cat(FileRecord(n).Name, ": ", text)); }

Text FilePositionText(uint8_t n, int32_t position) { return FileRecord(n).positionText(position); }

void SeekFile(uint8_t n, int32_t position) { FileRecord(n).seek(position); }

uint8_t CurrentByte(TVNXFile& file) { return file.Buffer.bufCurrent(); }

// Bit 0 is the lowest: for the byte A4h, bit 5 gives 1 and bit 4 gives 0.
uint8_t CurrentBit(TVNXFile& file, uint8_t bit) {
  return static_cast<uint8_t>((CurrentByte(file) >> bit) & 1);
}

// Keeps the low 16 bits only, so an index of 65536 would come back as 0.
uint16_t BufferIndex(const TVNXFile& file) { return static_cast<uint16_t>(file.Buffer.Index); }

// Needs the file's PE headers in memory already. The section table is set up and read first
// because rvaToOffset works from it; offset 10h of the optional header is AddressOfEntryPoint.
void GetPEEntry(uint8_t n, int32_t& position, int32_t& rva) {
  TVNXFile& file = FileRecord(n);
  file.PEObjects.init(file.PEFileHeader[6]);
  file.PEObjects.read(file, file.peSectionTableOffset());
  rva = le32(file.PEOptionalHeader, 0x10);
  position = file.PEObjects.rvaToOffset(rva);
}
