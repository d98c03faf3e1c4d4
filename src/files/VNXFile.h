// One compared file: the read-only stream, its name and size, the copies of its
// executable headers, and the read-ahead buffer of the comparison.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "exe/XEXE.h"
#include "exe/XEXE_PE.h"
#include "files/VNXBuf.h"
#include "files/XDOS.h"
#include "support/XString.h"

enum TNewHeaderKind : uint8_t { nhNone, nhNE, nhLE, nhPE };

class TVNXFile {
 public:
  xdos::FileHandle stream = xdos::NoHandle;
  Text Name;  // the path as opened, as every message shows it (cut to 255)
  int32_t Size = 0;
  int32_t NewHeaderOffset = 0;
  TMZHeader MZHeader{};
  VNXBuf Buffer;
  std::array<uint8_t, 4> NewSignature{};
  std::array<uint8_t, 24> PEFileHeader{};
  std::array<uint8_t, 224> PEOptionalHeader{};
  std::array<uint8_t, 64> NEHeader{};
  int32_t NEHeaderOffset = 0;
  std::array<uint8_t, 176> LEHeader{};
  int32_t RemainingBytes = 0;
  int32_t CurrentRVA = 0;
  PE_ObjectTableHandler PEObjects;

  // Opens the file read-only (the whole path, even past 255 characters). The
  // name, when given, is the Name that messages show in place of the path (a
  // file found ignoring case keeps the name as the user wrote it).
  void open(const std::string& path, const std::string& name = std::string());
  void close();
  bool isOpen() const { return stream != xdos::NoHandle; }

  void seek(int32_t position);
  int32_t read(void* destination, uint16_t count);
  int32_t currentPosition() const { return position_; }
  void fillBuffer();
  // At the file's real end (Size may have been lowered).
  bool atEnd() const { return position_ >= length_; }
  bool isOutOfBounds(int32_t position) const { return position < 0 || position > Size; }
  void checkPosition(int32_t position, const Text& context);
  Text positionText(int32_t position) const;
  Text dumpText(int32_t position, uint8_t count);
  [[noreturn]] void abortAt(const Text& message, int32_t position);

  // Header operations.
  bool hasNewHeader();
  void readNewHeaders();
  TNewHeaderKind newHeaderKind() const;
  int32_t peSectionTableOffset() const;
  int32_t neEntryOffset();
  int32_t leEntryOffset();

  // A header table read: positions the stream directly and reads the whole
  // table without testing for failure. A failure stays pending and is reported
  // by the next operation that tests for I/O failures.
  void tableRead(int32_t position, uint8_t* destination, uint16_t size);

 private:
  void reportPendingFailure();

  int64_t position_ = 0;
  int64_t length_ = 0;
  int32_t pendingFailure_ = 0;
};
