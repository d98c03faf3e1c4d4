/*
 * Holds the fixed list of options and answers questions about one option from its row. The
 * functions use the id as an index without checking it, so an id must be below OptionCount (46)
 * and each row must stand at the position that its Id and its OptionId value give. The keyword is
 * what the checks in settings.cpp look a value up by, while the display form serves the help line
 * and also tells whether a value follows.
 */
#include "options/option_table.h"

// A new option needs a row at the end, an OptionId value, and a higher OptionCount and
// LastOptionId. Too many rows do not compile, but one too few leaves a last entry of null
// pointers. Display forms from id 8 on are padded to seven characters so that the descriptions
// line up.
const std::array<OptionEntry, OptionCount> OptionTable = {{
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
    {36, "YARAx  ", "YARA", false, "write the signature as a YARA rule to file x"},
    {37, "CLAMx  ", "CLAM", false, "write a ClamAV signature to file x"},
    {38, "RULEx  ", "RULE", false, "set the rule name to x"},
    {39, "ASM    ", "ASM", true, "show the decoded instructions in the listing"},
    {40, "OPER   ", "OPER", false, "treat the operand bytes as differing"},
    {41, "FUNC   ", "FUNC", false, "end the signature where the code ends"},
    {42, "JSONx  ", "JSON", false, "write a JSON account of the run to file x (- for STDOUT)"},
    {43, "FIXEDn ", "FIXED", false, "write no rule with fewer than n fixed bytes (8; 0: any)"},
    {44, "CLEANx ", "CLEAN", true, "write no rule that matches a file of folder or mask x"},
    {45, "PAGEx  ", "PAGE", false, "write the run as an HTML page to file x"},
}};

// The slash comes from here, so a display form starts without one: "?, /H" is shown as "/?, /H".
Text OptionLine(uint8_t id) {
  return cat("/", OptionTable[id].Display, "  ", OptionTable[id].Description);
}

// A reserved row needs an empty keyword, not a null one, since its first character is read.
bool IsReservedOption(uint8_t id) { return OptionTable[id].Keyword[0] == '\0'; }

Text Keyword(uint8_t id) { return OptionTable[id].Keyword; }

// The character right after the keyword in the display form decides: "GOTOn" has n at index 4 and
// takes a value, "BIN" is followed by a blank at index 3 and does not.
bool TakesValue(uint8_t id) {
  Text display = OptionTable[id].Display;
  Text keyword = OptionTable[id].Keyword;
  // The length test keeps the index below in range; the one-letter macro rows stop here. HELP
  // stops at the comparison, as its display form starts with a question mark.
  if (display.size() <= keyword.size() || display.compare(0, keyword.size(), keyword) != 0) return false;
  char placeholder = display[keyword.size()];
  return placeholder == 'n' || placeholder == 'x';
}
