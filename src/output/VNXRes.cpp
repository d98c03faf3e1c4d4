#include "output/VNXRes.h"

#include <array>
#include <cstring>
#include <string_view>

#include "core/VNXGlob.h"
#include "files/VNXFile.h"
#include "files/XDOS.h"
#include "output/IOError.h"
#include "output/VNXOut.h"

namespace {

const char* const DefaultPascalName = "_outexe.inc";
// Every line of the include file starts with eight spaces.
const char* const LineIndent = "        ";
constexpr uint16_t EntriesPerLine = 14;
constexpr size_t FlushThreshold = 1 << 16;

struct IncludeStream {
  xdos::FileHandle file = xdos::NoHandle;
  uint16_t lineCount = 0;  // PascalLineCount: entries offered since the last line break
  std::string buffer;
  bool failed = false;  // a write failed: the run is ending, later writes are dropped
};

IncludeStream include;

// Writes the buffer out; the I/O code of a failure, 0 otherwise.
int WriteBuffer() {
  int code = 0;
  if (include.file != xdos::NoHandle && !include.failed && !include.buffer.empty()) {
    code = xdos::WriteBytes(include.file, include.buffer.data(), include.buffer.size());
  }
  include.buffer.clear();
  if (code != 0) include.failed = true;
  return code;
}

void PascalWrite(std::string_view text) {
  if (include.file == xdos::NoHandle || include.failed) return;
  include.buffer.append(text);
  if (include.buffer.size() >= FlushThreshold) FlushPascal();
}

// Closes the file after writing out what is still buffered; a failed write ends the run.
void CloseInclude(bool keepBuffered) {
  int code = keepBuffered ? WriteBuffer() : 0;
  include.buffer.clear();
  xdos::CloseFile(include.file);
  include.file = xdos::NoHandle;
  IOAbort(code, PascalFileName);
}

// The directory in which a file of that path is created ("" for the current one).
Text DirectoryOf(const Text& path) {
  // "\" and a drive's ":" end a directory too where the platform keeps them (Windows).
  size_t separator = path.find_last_of("/\\:");
  return separator == Text::npos ? Text() : path.substr(0, separator + 1);
}

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// 0 for the current drive, 1 for A, 2 for B and so on.
uint8_t DriveNumber(const Text& name) {
  if (name.size() < 2 || name[1] != ':') return 0;
  return static_cast<uint8_t>(UpperChar(name[0]) - 'A' + 1);
}

void CheckFreeSpace() {
  // Only a drive that answers "0 bytes free" is full; a failed query is not.
  if (xdos::FreeBytes(DirectoryOf(xdos::NativePath(PascalFileName))) != 0) return;
  Switches[idNOPAS] = true;
  uint8_t drive = DriveNumber(PascalFileName);
  if (drive == 0) {
    ShowExtended("Sorry, no space for writing on this drive");
  } else {
    ShowExtended(cat("Sorry, no space for writing on drive ", Text(1, static_cast<char>(drive + 'A' - 1)), ":"));
  }
}

}  // namespace

Text PascalFileName = DefaultPascalName;
bool PascalOpen = false;
int32_t PascalLimit = 80;
int32_t PascalCount = 0;

void SetPascalName(const Text& name) {
  Text rest = name;
  Text drive;
  size_t colon = rest.find(':');
  if (colon != Text::npos) {
    if (colon != 1) AbortRun("The position of the \":\" in the new Pascal filename is invalid");
    drive = rest.substr(0, 2);
    rest.erase(0, 2);
  }
  // A leading separator is the root; a separator right after another one is refused.
  Text directory;
  for (size_t at = rest.find_first_of("\\/"); at != Text::npos; at = rest.find_first_of("\\/")) {
    if (at == 0 && !directory.empty()) AbortRun("An invalid backslash was found in the new Pascal filename");
    directory += rest.substr(0, at + 1);
    rest.erase(0, at + 1);
  }
  PascalFileName = cat(drive, directory, rest.empty() ? Text(DefaultPascalName) : rest);
}

void OpenPascal() {
  CheckFreeSpace();
  PascalOpen = false;
  if (IsOn(idNOPAS)) return;
  Text path = xdos::NativePath(PascalFileName);
  if (xdos::ExistsForReading(path) && !IsOn(idOVER)) {
    AbortRun(cat("The output file ", PascalFileName, " already exists."));
  }
  // Overwriting is never allowed to reach a compared file: a configuration file
  // left among hostile samples could otherwise destroy one of them.
  for (uint8_t n = 1; n <= FileCount; ++n) {
    if (xdos::IsSameFile(path, FileRecord(n).stream)) {
      AbortRun(cat("The output file ", PascalFileName, " is one of the compared files."));
    }
  }
  IOAbort(xdos::CreateFile(path, include.file), PascalFileName);
  include.failed = false;
  include.lineCount = 0;
  PascalWrite(LineIndent);
  FlushPascal();
  PascalOpen = true;
}

void WritePascalByte(uint8_t value) {
  PascalCount = wrapAdd(PascalCount, 1);
  ++include.lineCount;
  if (PascalCount > PascalLimit || !PascalOpen) return;
  PascalWrite(cat("$", HexByte(value)));
  if (PascalCount < PascalLimit) PascalWrite(", ");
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
  static char scratch[BatchRoom];
  while (count > 0) {
    if (!PascalOpen || PascalCount >= PascalLimit || include.file == xdos::NoHandle || include.failed) {
      // Past the limit nothing is written; only the counts go on.
      PascalCount = wrapAdd(PascalCount, static_cast<int32_t>(count));
      include.lineCount = static_cast<uint16_t>(include.lineCount + count);
      return;
    }
    size_t room = static_cast<size_t>(PascalLimit - PascalCount);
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
    PascalCount = wrapAdd(PascalCount, static_cast<int32_t>(batch));
    if (PascalCount == PascalLimit) {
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

bool PascalFull() { return PascalOpen && PascalCount >= PascalLimit; }

bool PascalEmpty() { return PascalCount == 0; }

void ClosePascal() {
  if (include.file == xdos::NoHandle) return;
  PascalWrite("\r\n");
  CloseInclude(true);
  ShowExtended("Closing Pascal file");
}

void DeletePascal() {
  if (include.file == xdos::NoHandle) return;
  CloseInclude(false);
  // A file that cannot be deleted stays; nothing is reported.
  (void)xdos::DeleteFile(xdos::NativePath(PascalFileName));
  ShowExtended("Deleting Pascal file - no equal bytes were found");
}

void FlushPascal() { IOAbort(WriteBuffer(), PascalFileName); }

void ResetPascal() {
  xdos::CloseFile(include.file);
  include = IncludeStream();
  PascalFileName = DefaultPascalName;
  PascalOpen = false;
  PascalLimit = 80;
  PascalCount = 0;
}
