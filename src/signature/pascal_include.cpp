#include "signature/pascal_include.h"

#include "files/compared_file.h"
#include "files/file_table.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/io_errors.h"
#include "output/messages.h"
#include "platform/platform.h"
#include "support/run_state.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

// Every line of the include file starts with eight spaces.
const char* const LineIndent = "        ";
constexpr uint16_t EntriesPerLine = 14;
constexpr size_t FlushThreshold = 1 << 16;

RunScoped<IncludeWriter> writer;

// Writes the buffer out; the I/O code of a failure, 0 otherwise.
int WriteBuffer() {
  IncludeWriter& include = PascalInclude();
  int code = 0;
  if (!include.failed && !include.buffer.empty()) code = include.file.write(include.buffer.data(), include.buffer.size());
  if (include.keepsText && code == 0) include.text += include.buffer;
  include.buffer.clear();
  if (code != 0) include.failed = true;
  return code;
}

void PascalWrite(std::string_view text) {
  IncludeWriter& include = PascalInclude();
  if (!include.file.isOpen() || include.failed) return;
  include.buffer.append(text);
  if (include.buffer.size() >= FlushThreshold) FlushPascal();
}

// Puts the file in place after writing out what is still buffered, or drops
// it; a failed write ends the run.
void CloseInclude(bool keep) {
  IncludeWriter& include = PascalInclude();
  int code = keep ? WriteBuffer() : 0;
  include.buffer.clear();
  // A file whose writing failed is cut short: it never takes the place of its name.
  if (keep && code == 0 && !include.failed) {
    code = include.file.commit();
    include.Kept = code == 0;
  } else {
    include.file.discard();
  }
  IOAbort(code, RunSettings().PascalFileName);
}

// The directory in which a file of that path is created ("" for the current one).
Text DirectoryOf(const Text& path) {
  size_t separator = path.find_last_of(platform::NameSeparators());
  return separator == Text::npos ? Text() : path.substr(0, separator + 1);
}

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// 0 for the current drive, 1 for A, 2 for B and so on.
uint8_t DriveNumber(const Text& name) {
  if (!platform::NamesHaveDrives() || name.size() < 2 || name[1] != ':') return 0;
  return static_cast<uint8_t>(UpperChar(name[0]) - 'A' + 1);
}

void CheckFreeSpace() {
  // Only a drive that answers "0 bytes free" is full; a failed query is not.
  if (platform::FreeBytes(DirectoryOf(platform::NativePath(RunSettings().PascalFileName))) != 0) return;
  // The comparison still runs, but a run that was asked for the file did not do what was asked.
  if (!IsOn(idNOPAS)) {
    DeferFailure(101, cat("No space for writing the Pascal file ", ShownName(RunSettings().PascalFileName)));
  }
  RunSettings().Switches[idNOPAS] = true;
  uint8_t drive = DriveNumber(RunSettings().PascalFileName);
  if (drive == 0) {
    ShowExtended("Sorry, no space for writing on this drive");
  } else {
    ShowExtended(cat("Sorry, no space for writing on drive ", Text(1, static_cast<char>(drive + 'A' - 1)), ":"));
  }
}

}  // namespace

IncludeWriter& PascalInclude() { return writer.get(); }

void OpenPascal() {
  IncludeWriter& include = PascalInclude();
  CheckFreeSpace();
  include.Open = false;
  if (IsOn(idNOPAS)) return;
  CheckWrittenFile(RunSettings().PascalFileName);
  IOAbort(include.file.create(platform::NativePath(RunSettings().PascalFileName)), RunSettings().PascalFileName);
  include.failed = false;
  include.lineCount = 0;
  include.keepsText = IsOn(idPAGE);
  PascalWrite(LineIndent);
  FlushPascal();
  include.Open = true;
}

void WritePascalByte(uint8_t value) {
  IncludeWriter& include = PascalInclude();
  include.Count = wrapAdd(include.Count, 1);
  ++include.lineCount;
  if (include.Count > RunSettings().PascalLimit || !include.Open) return;
  PascalWrite(cat("$", HexByte(value)));
  if (include.Count < RunSettings().PascalLimit) PascalWrite(", ");
  if (include.lineCount == EntriesPerLine) {
    PascalWrite(cat("\r\n", LineIndent));
    include.lineCount = 0;
  }
}

void WritePascalBytes(const uint8_t* values, size_t count) {
  // The effect of WritePascalByte for each value in turn, without a call per
  // byte: whole entries "$XX, " are copied from a table, and the entry that
  // reaches the limit loses its separator afterwards.
  static const auto entries = [] {
    std::array<std::array<char, 8>, 256> texts{};
    for (int v = 0; v < 256; ++v) {
      Text hex = HexByte(static_cast<uint8_t>(v));
      texts[static_cast<size_t>(v)] = {'$', hex[0], hex[1], ',', ' ', ' ', ' ', ' '};
    }
    return texts;
  }();
  constexpr size_t Batch = 4096;
  constexpr size_t BatchRoom = Batch * 5 + (Batch / EntriesPerLine + 1) * 10 + 8;
  IncludeWriter& include = PascalInclude();
  if (include.scratch.size() < BatchRoom) include.scratch.resize(BatchRoom);
  char* scratch = include.scratch.data();
  while (count > 0) {
    if (!include.Open || include.Count >= RunSettings().PascalLimit || !include.file.isOpen() || include.failed) {
      // Past the limit nothing is written; only the counts go on.
      include.Count = wrapAdd(include.Count, static_cast<int32_t>(count));
      include.lineCount = static_cast<uint16_t>(include.lineCount + count);
      return;
    }
    size_t room = static_cast<size_t>(RunSettings().PascalLimit - include.Count);
    size_t batch = count < room ? count : room;
    if (batch > Batch) batch = Batch;
    char* out = scratch;
    for (size_t i = 0; i < batch; ++i) {
      std::memcpy(out, entries[values[i]].data(), 8);
      out += 5;
      if (++include.lineCount == EntriesPerLine) {
        std::memcpy(out, "\r\n        ", 10);
        out += 10;
        include.lineCount = 0;
      }
    }
    include.Count = wrapAdd(include.Count, static_cast<int32_t>(batch));
    if (include.Count == RunSettings().PascalLimit) {
      // The last entry has no separator: take ", " out before a line break that may follow it.
      bool lineBreakFollows = include.lineCount == 0;
      char* separator = out - 2 - (lineBreakFollows ? 10 : 0);
      std::memmove(separator, separator + 2, lineBreakFollows ? 10 : 0);
      out -= 2;
    }
    include.buffer.append(scratch, static_cast<size_t>(out - scratch));
    values += batch;
    count -= batch;
    if (include.buffer.size() >= FlushThreshold) FlushPascal();
  }
}

bool PascalFull() {
  IncludeWriter& include = PascalInclude();
  return include.Open && include.Count >= RunSettings().PascalLimit;
}

bool PascalEmpty() { return PascalInclude().Count == 0; }

void ClosePascal() {
  IncludeWriter& include = PascalInclude();
  if (!include.file.isOpen()) return;
  PascalWrite("\r\n");
  CloseInclude(true);
  ShowExtended("Closing Pascal file");
}

void DeletePascal() {
  IncludeWriter& include = PascalInclude();
  if (!include.file.isOpen()) return;
  // The file never took the place of its name: an older file of that name stays.
  include.NoEqualBytes = true;
  CloseInclude(false);
  ShowExtended("Deleting Pascal file - no equal bytes were found");
}

void DiscardPascal() {
  if (PascalInclude().file.isOpen()) CloseInclude(false);
}

void FlushPascal() { IOAbort(WriteBuffer(), RunSettings().PascalFileName); }
