// Run-wide state: the option table, the settings with the option checks, and
// the table of compared files with the helpers that reach a file by its number.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "support/XString.h"

class TVNXFile;

// ---------------------------------------------------------------- option table

enum OptionId : uint8_t {
  idMacroC = 0, idMacroF, idMacroJ, idMacroK, idMacroM, idMacroR, idMacroO, idMacroSep,
  idADDIP = 8, idBIN, idBIT, idDIFF, idEND, idEXT, idFILL, idGOTO, idHELP, idMACRO, idMAGIC,
  idMAX, idMIN, idNAME, idNOCFG, idNODIS, idNOHEAD, idNOPAS, idNOCON, idNONE, idOOVER, idOUT,
  idOVER, idPASLEN, idSETIP, idSTOPB, idSTOPE, idSTOPM
};

constexpr uint8_t FirstOptionId = 8;
constexpr uint8_t LastOptionId = 35;
constexpr size_t OptionCount = 36;

struct TOptionEntry {
  uint8_t Id;
  const char* Display;
  const char* Keyword;
  bool ConfigAllowed;
  const char* Description;
};

extern const std::array<TOptionEntry, OptionCount> OptionTable;

// "/", Display, two blanks, Description.
Text OptionLine(uint8_t id);
Text Keyword(uint8_t id);

// ---------------------------------------------------------------- settings

extern std::array<bool, OptionCount> Switches;
inline bool IsOn(uint8_t id) { return Switches[id]; }

extern int32_t IPValue;
extern int32_t EndDistance;
extern int32_t GotoPosition;
extern int32_t MinSize;
extern int32_t MaxSize;
extern int32_t StopBytes;
extern int32_t StopErrors;
extern int32_t StopMatches;
extern uint8_t MagicNumber;
extern Text MacroText;

// Every switch off and every value at its start-up default.
void ResetSettings();

// ---------------------------------------------------------------- option checks
// Each does nothing while the option's switch is off; a failed check aborts (149).

void ShowOptionLine(uint8_t id);
void CheckExclusive(uint8_t a, uint8_t b);
void RequireValue(uint8_t id);
void ReadRangeValue(uint8_t id, int32_t& value, int32_t min, int32_t max);
void ReadMinValue(uint8_t id, int32_t& value, int32_t min);
void ReadTextValue(uint8_t id, Text& text, size_t maxLength);

// ---------------------------------------------------------------- compared files

constexpr uint8_t MaxFiles = 10;

enum TFileKind : uint8_t { fkNormal = 0, fkDosExe = 1, fkLinear = 2, fkNew = 3, fkPortable = 4 };

// Records 1..FileCount are in use; the table exists from the start of the run to its shutdown.
extern std::unique_ptr<std::array<TVNXFile, MaxFiles>> FileTable;
extern uint8_t FileCount;
extern uint8_t OpenCount;
extern TFileKind FileKind;
extern uint8_t PETableCount;

void AllocateFileTable();
void ReleaseFileTable();
TVNXFile& FileRecord(uint8_t n);  // 1-based

void FileMessage(uint8_t n, const Text& text);
Text FilePositionText(uint8_t n, int32_t position);
void SeekFile(uint8_t n, int32_t position);
uint8_t CurrentByte(TVNXFile& file);
uint8_t CurrentBit(TVNXFile& file, uint8_t bit);
uint16_t BufferIndex(const TVNXFile& file);

// The entry position and RVA of PE file n; builds its section table.
void GetPEEntry(uint8_t n, int32_t& position, int32_t& rva);
