// The check of a memory request for a header table.
#pragma once

#include <cstdint>
#include <memory>

#include "support/text.h"

// Returns when the block is present or nothing was asked for; otherwise reports
// the failed request and ends the run with exit code 255.
void CheckAllocation(const void* block, uint16_t size, const Text& who);

// A zero-filled table of the size for a header reader, checked by
// CheckAllocation; no memory (an empty pointer) for size 0.
std::unique_ptr<uint8_t[]> AllocateTable(uint16_t size, const Text& who);
