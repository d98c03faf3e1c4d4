// The settings of a run: which options are on and the values they carry, with
// the checks that read an option's value into its setting.
#pragma once

#include <array>
#include <cstdint>

#include "options/option_table.h"
#include "support/text.h"

struct Settings {
  std::array<bool, OptionCount> Switches{};
  int32_t IPValue = 0;
  int32_t EndDistance = 0;
  int32_t GotoPosition = 0;
  int32_t MinSize = 0;
  int32_t MaxSize = 2147483647;
  int32_t StopBytes = 0;
  int32_t StopErrors = 0;
  int32_t StopMatches = 0;
  uint8_t MagicNumber = 0;
  Text MacroText;
  Text PascalFileName = "_outexe.inc";  // the include file, as typed
  int32_t PascalLimit = 80;             // positions the include file holds
  Text YaraFileName;                    // YARA: the rule file, as typed
  Text ClamFileName;                    // CLAM: the ClamAV database, as typed
  Text RuleName;                        // RULE: the rule's name; empty for the default
  Text JsonFileName;                    // JSON: the report file, as typed; "-" for standard output
  Text PageFileName;                    // PAGE: the HTML page, as typed
  int32_t FixedFloor = 8;               // FIXED: the fewest fixed bytes a written rule holds; 0: no floor
  Text CleanSetName;                    // CLEAN: the clean set's folder or mask, as typed
};

// The settings of the current run.
Settings& RunSettings();

inline bool IsOn(uint8_t id) { return RunSettings().Switches[id]; }
inline void SetSwitch(uint8_t id, bool on) { RunSettings().Switches[id] = on; }

// ---------------------------------------------------------------- option checks
// Each does nothing while the option's switch is off; a failed check aborts (149).

void ShowOptionLine(uint8_t id);
void CheckExclusive(uint8_t a, uint8_t b);
void RequireValue(uint8_t id);
void ReadRangeValue(uint8_t id, int32_t& value, int32_t min, int32_t max);
void ReadMinValue(uint8_t id, int32_t& value, int32_t min);
void ReadTextValue(uint8_t id, Text& text, size_t maxLength);
