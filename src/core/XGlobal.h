// Small helpers shared by every unit.
#pragma once

#include <cstdint>

// The smaller of two numbers by signed comparison.
constexpr int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }
