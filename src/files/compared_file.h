// One compared file: the read-only stream, its name and size, the copies of its
// executable headers, and the read-ahead buffer of the comparison.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "files/read_ahead.h"
#include "formats/mz_header.h"
#include "formats/pe_sections.h"
#include "platform/platform.h"
#include "support/text.h"

enum class NewHeaderKind : uint8_t { None, NE, LE, PE };

// The kind a new header's first four bytes name.
NewHeaderKind KindOfNewHeader(std::span<const uint8_t> signature);

// The new-header offset at 3Ch points past the DOS header and into the file.
bool NewHeaderOffsetFits(const MzHeader& mz, int32_t offset, int32_t size);

class ComparedFile {
 public:
  platform::FileHandle stream = platform::NoHandle;
  Text Name;  // the path as opened, as every message shows it (cut to 255)
  int32_t Size = 0;
  int32_t NewHeaderOffset = 0;
  MzHeader MZHeader{};
  ReadAheadBuffer Buffer;
  std::array<uint8_t, 4> NewSignature{};
  std::array<uint8_t, 24> PEFileHeader{};
  std::array<uint8_t, 224> PEOptionalHeader{};
  std::array<uint8_t, 64> NEHeader{};
  int32_t NEHeaderOffset = 0;
  std::array<uint8_t, 176> LEHeader{};
  int32_t StartPosition = 0;  // where its comparison starts
  // The kind's entry point's position, before SETIP, ADDIP and the macro (the
  // signatures read it of PE files only).
  int32_t EntryPosition = 0;
  // How far the run got with this file, for the account of the run: opened,
  // its kind found, its entry point taken (not with GOTO or END), its start
  // position found; and each step of the macro with the position it led to.
  bool Opened = false;
  bool Classified = false;
  bool EntryTaken = false;
  bool StartTaken = false;
  struct MacroStep {
    Text command;  // a letter, or the digits of a skip
    int32_t from;
    int32_t to;
  };
  std::vector<MacroStep> MacroSteps;
  // What a signature of the run needs to know of this file: an f or r step read
  // an instruction the end of the file cut short; the RVAs mapped through the
  // section table (PE entry, r targets); the j steps taken.
  bool CutInstruction = false;
  std::vector<int32_t> MappedRVAs;
  struct JumpStep {
    uint8_t opcode;
    int32_t position;
    int32_t target;
  };
  std::vector<JumpStep> JumpSteps;
  int32_t RemainingBytes = 0;
  int32_t CurrentRVA = 0;

  // Opens the file read-only (the whole path, even past 255 characters). The
  // name, when given, is the Name that messages show in place of the path (a
  // file found ignoring case keeps the name as the user wrote it).
  void open(const std::string& path, const std::string& name = std::string());
  void close();
  bool isOpen() const { return stream != platform::NoHandle; }

  void seek(int32_t position);
  int32_t read(void* destination, uint16_t count);
  int32_t currentPosition() const { return position_; }
  void fillBuffer();
  // At the file's real end (Size may have been lowered).
  bool atEnd() const { return position_ >= length_; }
  int64_t realLength() const { return length_; }
  bool isOutOfBounds(int32_t position) const { return position < 0 || position > Size; }
  void checkPosition(int32_t position, const Text& context);
  Text positionText(int32_t position) const;
  Text dumpText(int32_t position, uint8_t count);
  // The SHA-256 of the whole file (its real length), in hexadecimal; empty when
  // a read fails. For the reports written after the comparison: it drops any
  // read-ahead and leaves the stream at the current position. Read once: every
  // later call gives the same digest.
  std::string wholeFileDigest();
  // The digest once wholeFileDigest has read it (also after the file is closed); empty before.
  const std::string& knownDigest() const { return digest_; }
  [[noreturn]] void abortAt(const Text& message, int32_t position);

  // Header operations.
  bool hasNewHeader();
  void readNewHeaders();
  NewHeaderKind newHeaderKind() const;
  int32_t peSectionTableOffset() const;
  int32_t neEntryOffset();
  int32_t leEntryOffset();
  // Reads the PE section table, kept for RVA conversions until it is released,
  // and gives the entry's file position and RVA.
  void readPeEntry(int32_t& position, int32_t& rva);
  PeSectionTable peSections() const { return PeSectionTable(peSectionBytes()); }
  void releasePeSections();
  std::span<const uint8_t> peSectionBytes() const { return {peSections_.get(), peSectionBytes_}; }

  // A header table read: positions the stream directly and reads the whole
  // table without testing for failure. A failure stays pending and is reported
  // by the next operation that tests for I/O failures.
  void tableRead(int32_t position, uint8_t* destination, uint16_t size);

 private:
  void reportPendingFailure();

  int64_t position_ = 0;
  int64_t length_ = 0;
  int32_t pendingFailure_ = 0;
  std::string digest_;
  std::unique_ptr<uint8_t[]> peSections_;
  uint16_t peSectionBytes_ = 0;
};
