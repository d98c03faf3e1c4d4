// File kind classification: every file of a run is of one kind.
#pragma once

#include <cstdint>

#include "files/file_table.h"

void ClassifyFiles();
void ClaimKind(uint8_t n, FileKind kind, bool assign);
