// The table of compared files of a run, the kind they share, and the helpers
// that reach a file by its number.
#pragma once

#include <array>
#include <cstdint>

#include "files/compared_file.h"
#include "support/text.h"

constexpr uint8_t MaxFiles = 10;

enum class FileKind : uint8_t { Normal = 0, DosExe = 1, Linear = 2, NewExe = 3, Portable = 4 };

struct FileTable {
  std::array<ComparedFile, MaxFiles> Records;  // 1..Count are in use
  uint8_t Count = 0;
  uint8_t OpenCount = 0;
  FileKind Kind = FileKind::Normal;  // the kind every file of the run has
  uint8_t PETableCount = 0;          // files whose PE section table was read
};

// The file table of the current run.
FileTable& Files();

ComparedFile& FileRecord(uint8_t n);  // 1-based

void FileMessage(uint8_t n, const Text& text);

// A signature file the run is about to write (the include file, a rule file),
// by its name as typed: the run ends when it exists and OVER is off, and when
// it is one of the compared files, whatever OVER says (a configuration file
// left among hostile samples could otherwise destroy one of them). A name that
// is a directory (or a block device, a socket) ends it with access denied.
void CheckWrittenFile(const Text& name);
Text FilePositionText(uint8_t n, int32_t position);
void SeekFile(uint8_t n, int32_t position);
inline uint8_t CurrentByte(ComparedFile& file) { return file.Buffer.bufCurrent(); }
inline uint8_t CurrentBit(ComparedFile& file, uint8_t bit) {
  return static_cast<uint8_t>((CurrentByte(file) >> bit) & 1);
}
inline uint16_t BufferIndex(const ComparedFile& file) { return static_cast<uint16_t>(file.Buffer.Index); }
