// Start positions: every compared file positioned where its comparison starts
// (its StartPosition).
#pragma once

#include <cstdint>

void DetermineStartPositions();
