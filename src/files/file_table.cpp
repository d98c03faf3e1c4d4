#include "files/file_table.h"

#include "output/messages.h"
#include "support/run_state.h"

namespace {

RunScoped<FileTable> fileTable;

}  // namespace

FileTable& Files() { return fileTable.get(); }

ComparedFile& FileRecord(uint8_t n) { return Files().Records[n - 1]; }

void FileMessage(uint8_t n, const Text& text) { ShowExtended(cat(FileRecord(n).Name, ": ", text)); }

Text FilePositionText(uint8_t n, int32_t position) { return FileRecord(n).positionText(position); }

void SeekFile(uint8_t n, int32_t position) { FileRecord(n).seek(position); }
