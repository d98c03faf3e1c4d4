/*
 * Settles one file kind for the whole run from the headers of the files. ClassifyFiles takes them
 * in order: the first one sets FileKind through ClaimKind, and a later file that claims another
 * kind aborts the run.
 */
#include "app/VNXKind.h"

#include "files/VNXFile.h"
#include "output/VNXOut.h"

namespace {

const char* MixingText(TFileKind kind) {
  // Indexed by the enumerator itself, so the order must follow TFileKind.
  static const char* const texts[] = {"normal file", "DOS EXE", "linear executable", "new executable",
                                      "portable executable"};
  return texts[kind];
}

const char* KindMessage(TFileKind kind) {
  static const char* const texts[] = {"is a normal/COM file", "is a DOS executable", "is a linear executable",
                                      "is a new executable", "is a portable executable"};
  return texts[kind];
}

// Returns true when the file turned out to be a new executable of its own kind.
bool ClassifyNewExecutable(uint8_t n, TVNXFile& file) {
  if (IsOn(idNONE)) {
    file.Size = wrapSub(file.NewHeaderOffset, 1);
    FileMessage(n, "is a new executable but treated as a DOS EXE");
    FileMessage(n, cat("setting new size: ", IntToText(file.Size)));
    // False makes ClassifyFiles claim fkDosExe and clear NewHeaderOffset.
    return false;
  }
  file.readNewHeaders();
  switch (file.newHeaderKind()) {
    case nhNE:
      ClaimKind(n, fkNew, true);
      return true;
    case nhLE:
      ClaimKind(n, fkLinear, true);
      return true;
    case nhPE:
      ClaimKind(n, fkPortable, true);
      return true;
    case nhNone:
      break;
  }
  return false;
}

}  // namespace

// The first file is never refused, so its claim decides. With assign false the call only tests and
// leaves FileKind as it was.
void ClaimKind(uint8_t n, TFileKind kind, bool assign) {
  if (n > 1 && kind != FileKind) {
    AbortRun(cat(FileRecord(n).Name, " is an ", MixingText(kind), ". The other files are not."));
  }
  if (assign) FileKind = kind;
}

void ClassifyFiles() {
  for (uint8_t n = 1; n <= FileCount; ++n) {
    TVNXFile& file = FileRecord(n);
    if (!ExeIsMZ(file.MZHeader)) {
      ClaimKind(n, fkNormal, true);
    } else {
      // Ends the run before any new header is read when the earlier files are normal ones.
      if (FileKind == fkNormal) ClaimKind(n, fkDosExe, false);
      bool newKind = file.hasNewHeader() && ClassifyNewExecutable(n, file);
      if (!newKind) {
        ClaimKind(n, fkDosExe, true);
        file.NewHeaderOffset = 0;
      }
    }
    FileMessage(n, KindMessage(FileKind));
    ShowExtended(Separator());
  }
}
