// The MACRO text as a list of steps: skip counts (runs of them added together,
// as the program adds them one by one in 32 bits) and follower letters.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "signature/signature_run.h"

namespace signature {

struct MacroStep {
  char letter = 0;   // c, f, j, k, m, o or r; 0 for a skip
  int32_t skip = 0;  // the wrapped sum of the skip counts of a run of them

  bool isSkip() const { return letter == 0; }
  // The follower reads an instruction at the current position.
  bool reads() const { return letter != 0 && letter != 'o'; }
};

// nullopt when a character is not part of the macro language (the program
// stops the run there, so no run carries such a text).
std::optional<std::vector<MacroStep>> ParseMacro(std::string_view text);

}  // namespace signature
