// The check of a memory request for a header table.
#pragma once

#include <cstdint>

#include "support/XString.h"

// Returns when the block is present or nothing was asked for; otherwise reports
// the failed request and ends the run with exit code 255.
void CheckAllocation(const void* block, uint16_t size, const Text& who);
