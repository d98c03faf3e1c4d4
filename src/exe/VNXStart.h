// Start positions: every compared file positioned where its comparison starts.
#pragma once

#include <cstdint>

extern int32_t StartPosition;

void DetermineStartPositions();
