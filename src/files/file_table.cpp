/*
 * Keeps the file table in one object scoped to the run, which the numbered helpers reach through
 * Files, and checks the name of a file to be written against the compared files.
 */
#include "files/file_table.h"

#include "options/settings.h"
#include "output/channel.h"
#include "output/io_errors.h"
#include "output/messages.h"
#include "platform/platform.h"
#include "support/run_state.h"

namespace {

RunScoped<FileTable> fileTable;

}  // namespace

FileTable& Files() { return fileTable.get(); }

// File 1 is Records[0]; the caller must keep n within 1 to MaxFiles.
ComparedFile& FileRecord(uint8_t n) { return Files().Records[n - 1]; }

void CheckWrittenFile(const Text& name) {
  std::string path = platform::NativePath(name);
  // Found out now rather than when the file is put in place after the whole comparison.
  platform::WrittenName kind = platform::KindOfWrittenName(path);
  if (kind == platform::WrittenName::Directory || kind == platform::WrittenName::Unwritable) IOAbort(5, name);
  if (platform::ExistsForReading(path) && !IsOn(idOVER)) {
    AbortRun(cat("The output file ", ShownName(name), " already exists."));
  }
  // Done even with OVER on. Each file is matched through its stream, so the check belongs before
  // the compared files are closed.
  for (uint8_t n = 1; n <= Files().Count; ++n) {
    if (platform::IsSameFile(path, FileRecord(n).stream)) {
      AbortRun(cat("The output file ", ShownName(name), " is one of the compared files."));
    }
  }
}

void FileMessage(uint8_t n, const Text& text) { ShowExtended(cat(ShownName(FileRecord(n).Name), ": ", text)); }

Text FilePositionText(uint8_t n, int32_t position) { return FileRecord(n).positionText(position); }

void SeekFile(uint8_t n, int32_t position) { FileRecord(n).seek(position); }
