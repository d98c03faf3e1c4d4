/*
 * Gives access to the current run's settings and moves option values from the command line into
 * them. The readers leave the target untouched while the switch is off, so the defaults in
 * Settings stay in force. A value that fails its check ends in AbortRun with a message naming the
 * option.
 */
#include "options/settings.h"

#include "options/command_line.h"
#include "output/messages.h"
#include "support/run_state.h"

namespace {

RunScoped<Settings> settings;

}  // namespace

Settings& RunSettings() { return settings.get(); }

// ---------------------------------------------------------------- option checks

void ShowOptionLine(uint8_t id) { ShowLine(OptionLine(id)); }

void CheckExclusive(uint8_t a, uint8_t b) {
  if (IsOn(a) && IsOn(b)) {
    AbortRun(cat("It's not possible to use /", Keyword(a), " and /", Keyword(b), " at the same time"));
  }
}

void RequireValue(uint8_t id) {
  if (IsOn(id) && OptionText(Keyword(id)).empty()) {
    AbortRun(cat("Please give a value for option ", Keyword(id)));
  }
}

// Both bounds are allowed: with 0 and 255, 255 passes and 256 aborts. The value is stored before
// it is checked.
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
  // The text is cut to maxLength first, so the test for empty sees what is really stored.
  text = CutText(OptionText(Keyword(id)), maxLength);
  if (text.empty()) AbortRun(cat("An empty string is not valid for option ", Keyword(id), "."));
}
