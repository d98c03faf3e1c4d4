// File kind classification: every file of a run is of one kind.
#pragma once

#include <cstdint>

#include "core/VNXGlob.h"

void ClassifyFiles();
void ClaimKind(uint8_t n, TFileKind kind, bool assign);
