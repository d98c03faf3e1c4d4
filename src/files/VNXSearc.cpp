/*
 * Turns each command-line mask, taken literally as a path, into an open file record, counting the
 * record before opening it, and stops once MaxFiles records are in use.
 */
#include "files/VNXSearc.h"

#include "core/VNXGlob.h"
#include "files/VNXFile.h"
#include "options/XCmdLine.h"

// TODO(masks issue): wildcard search, admission and path completion.
void ExpandMasks() {
  for (uint8_t k = 1; k <= MaskCount() && FileCount < MaxFiles; ++k) {
    ++OpenCount;
    ++FileCount;
    FileRecord(FileCount).open(MaskArgument(k));
  }
}
void SplitMask(const Text& mask, Text& directory, Text& file) {
  directory.clear();
  file = mask;
}
Text ExpandDir(const Text& directory) { return directory; }
bool IsPlainFile(const xdos::DirEntry& entry) { return entry.isRegular && !entry.name.empty() && entry.name[0] != '.'; }
