// File masks: from the command line's masks to open records of the file table.
#pragma once

#include "files/XDOS.h"
#include "support/XString.h"

void ExpandMasks();
void SplitMask(const Text& mask, Text& directory, Text& file);
Text ExpandDir(const Text& directory);
bool IsPlainFile(const xdos::DirEntry& entry);
