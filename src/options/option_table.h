// The option table: every option's keyword, the form the help shows, whether
// the configuration file may switch it on, and its description.
#pragma once

#include <array>
#include <cstdint>

#include "support/text.h"

enum OptionId : uint8_t {
  idMacroC = 0, idMacroF, idMacroJ, idMacroK, idMacroM, idMacroR, idMacroO, idMacroSep,
  idADDIP = 8, idBIN, idBIT, idDIFF, idEND, idEXT, idFILL, idGOTO, idHELP, idMACRO, idMAGIC,
  idMAX, idMIN, idNAME, idNOCFG, idNODIS, idNOHEAD, idNOPAS, idNOCON, idNONE, idOOVER, idOUT,
  idOVER, idPASLEN, idSETIP, idSTOPB, idSTOPE, idSTOPM, idYARA, idCLAM, idRULE, idASM, idOPER, idFUNC, idJSON, idFIXED,
  idCLEAN, idPAGE
};

constexpr uint8_t FirstOptionId = 8;
constexpr uint8_t LastOptionId = 45;
constexpr size_t OptionCount = 46;

struct OptionEntry {
  uint8_t Id;
  const char* Display;
  const char* Keyword;
  bool ConfigAllowed;
  const char* Description;
};

extern const std::array<OptionEntry, OptionCount> OptionTable;

// An id kept for an option still to come: it has no keyword, no argument names
// it and the help does not show it.
bool IsReservedOption(uint8_t id);

// "/", Display, two blanks, Description.
Text OptionLine(uint8_t id);
Text Keyword(uint8_t id);
// True for an option whose keyword is followed by a value ("GOTOn", "NAMEx"),
// as its help form shows.
bool TakesValue(uint8_t id);
