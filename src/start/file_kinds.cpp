/*
 * Settles the one FileKind that all files of the run must share. ClassifyFiles takes the files in
 * order and tests from the MZ header down to the new header; ClaimKind keeps the result in the
 * file table. File 1 sets the kind, and a later file that differs ends the run.
 */
#include "start/file_kinds.h"

#include "files/compared_file.h"
#include "files/file_table.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/messages.h"

namespace {

const char* MixingText(FileKind kind) {
  // FileKind's numeric value is the index, so these texts and those in KindMessage must keep the
  // order of its enumerators.
  static const char* const texts[] = {"normal file", "DOS EXE", "linear executable", "new executable",
                                      "portable executable"};
  return texts[static_cast<size_t>(kind)];
}

const char* KindMessage(FileKind kind) {
  static const char* const texts[] = {"is a normal/COM file", "is a DOS executable", "is a linear executable",
                                      "is a new executable", "is a portable executable"};
  return texts[static_cast<size_t>(kind)];
}

// Returns true when the file turned out to be a new executable of its own kind.
bool ClassifyNewExecutable(uint8_t n, ComparedFile& file) {
  if (IsOn(idNONE)) {
    // Positions through Size count as inside the file, so a new header at 80h leaves 7Fh as the
    // last one.
    file.Size = wrapSub(file.NewHeaderOffset, 1);
    FileMessage(n, "is a new executable but treated as a DOS EXE");
    FileMessage(n, cat("setting new size: ", IntToText(file.Size)));
    return false;
  }
  file.readNewHeaders();
  switch (file.newHeaderKind()) {
    case NewHeaderKind::NE:
      ClaimKind(n, FileKind::NewExe, true);
      return true;
    case NewHeaderKind::LE:
      ClaimKind(n, FileKind::Linear, true);
      return true;
    case NewHeaderKind::PE:
      ClaimKind(n, FileKind::Portable, true);
      return true;
    case NewHeaderKind::None:
      break;
  }
  return false;
}

}  // namespace

void ClaimKind(uint8_t n, FileKind kind, bool assign) {
  if (n > 1 && kind != Files().Kind) {
    AbortRun(cat(ShownName(FileRecord(n).Name), " is an ", MixingText(kind), ". The other files are not."));
  }
  if (assign) Files().Kind = kind;
}

void ClassifyFiles() {
  for (uint8_t n = 1; n <= Files().Count; ++n) {
    ComparedFile& file = FileRecord(n);
    if (!ExeIsMZ(file.MZHeader)) {
      ClaimKind(n, FileKind::Normal, true);
    } else {
      // Checks without storing: after a plain file, an MZ file ends the run here, before its new
      // headers are read. For file 1 the call does nothing.
      if (Files().Kind == FileKind::Normal) ClaimKind(n, FileKind::DosExe, false);
      bool newKind = file.hasNewHeader() && ClassifyNewExecutable(n, file);
      if (!newKind) {
        ClaimKind(n, FileKind::DosExe, true);
        file.NewHeaderOffset = 0;
      }
    }
    file.Classified = true;
    FileMessage(n, KindMessage(Files().Kind));
    ShowExtended(Separator());
  }
}
