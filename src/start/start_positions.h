// Start positions: every compared file positioned where its comparison starts
// (its StartPosition).
#pragma once

#include <cstdint>

enum class StartUse : uint8_t {
  Compare,  // every file positioned at its start, which must lie inside it
  Search,   // only the starts, for the macro search: one outside a file is where a skip may begin
};

void DetermineStartPositions(StartUse use = StartUse::Compare);
