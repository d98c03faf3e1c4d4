// File masks: from the command line's masks to open records of the file table.
//
// "\" and "/" both separate directories in a mask. Texts shown keep the mask's
// characters (upper-cased); a directory completed by the platform layer is
// absolute and ends in its separator (on POSIX "/"-separated, without a drive).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/text.h"

// Opens the files of all masks in command-line order; more than 10 files
// are refused before any is opened.
void ExpandMasks();
// Every regular file the masks name, admitted or not (empty, outside the size
// limits, beyond the ones opened), by the path that would be opened.
std::vector<std::string> NamedFilePaths();
// Splits a mask at its last separator or its drive ":" (where names have drives) into the directory part
// (completed when it is longer than a drive or a one-letter directory) and the file part.
void SplitMask(const Text& mask, Text& directory, Text& file);
// The directory part made absolute, ending in its separator.
Text ExpandDir(const Text& directory);
// A regular file whose name does not begin with ".".
bool IsPlainFile(const platform::DirEntry& entry);
