// The program's own verdict on a file that is not compared: would it take the
// file as one of the compared ones and find the signature there? The kind, the
// start position and the macro's walk as for a compared file, then agreement
// at every position the signature tests. And how ClamAV, as far as the program
// can tell, would read a written signature on the same file. Only the bytes
// these decisions need are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/file_table.h"
#include "signature/clamav_signature.h"
#include "signature/macro_steps.h"
#include "signature/signature_span.h"
#include "start/macro.h"

namespace clean {

// A file's bytes where they stand.
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  virtual int64_t length() const = 0;
  // Up to `count` bytes at `position`; `got` is less at the end of the file.
  // False when the read fails.
  virtual bool read(int64_t position, uint8_t* destination, size_t count, size_t& got) = 0;
};

// A rule as the program decides it: the run's kind, start and macro, and the
// positions and bits of the signature from the start position.
// It owns its positions, which its span views: moved, never copied.
struct CleanRule {
  CleanRule() = default;
  CleanRule(CleanRule&&) = default;
  CleanRule& operator=(CleanRule&&) = default;
  CleanRule(const CleanRule&) = delete;
  CleanRule& operator=(const CleanRule&) = delete;

  FileKind kind = FileKind::Normal;
  signature::StartOption start;
  bool dosPartOnly = false;
  std::vector<signature::MacroStep> steps;  // empty: no macro runs
  std::vector<signature::PositionVerdict> positions;
  signature::SignatureSpan span;  // over positions
  std::vector<signature::JumpRange> jumpRanges;
};

// The rule a signature run's YARA rule is exact against: its span of positions.
CleanRule RuleOfRun(const signature::SignatureRun& run);
FileKind RunKind(signature::FileKind kind);

enum class Verdict : uint8_t {
  Matches,
  NoMatch,     // of the run's kind, and the program would not find the signature in it
  OtherKind,   // not of the run's kind
  Empty,
  Unreadable,  // a read failed
};

// One file as the program reads it: kind, entry and the followers' bytes.
class ExaminedFile : public FollowerFile {
 public:
  ExaminedFile(FileBytes& bytes, bool dosPartOnly);

  int32_t size() const override { return size_; }
  int64_t realLength() const override { return bytes_.length(); }
  void read(int32_t position, uint8_t* destination, uint16_t count) override;
  PeSectionTable peSections() const override { return PeSectionTable(sections_); }
  const MzHeader& mzHeader() const override { return mz_; }

  bool failed() const { return failed_; }
  // The kind as the program classifies it; nullopt where it refuses the file
  // (an MZ file too short for its new-header offset).
  std::optional<FileKind> kind() const { return kind_; }
  // The kind's entry position and RVA; nullopt where the program refuses them.
  std::optional<int32_t> entry(int32_t& rva);

 private:
  bool readTable(int32_t position, uint16_t size, std::vector<uint8_t>& table);
  void classify(bool dosPartOnly);

  FileBytes& bytes_;
  int32_t size_ = 0;
  bool failed_ = false;
  MzHeader mz_{};
  std::optional<FileKind> kind_;
  int32_t newHeaderOffset_ = 0;
  std::array<uint8_t, 248> newHeaders_{};  // PE file and optional headers; NE and LE headers from the same place
  std::vector<uint8_t> sections_;
};

// The program's verdict: the file taken as a compared file agrees with the
// signature at every position and bit it tests.
Verdict ProgramVerdict(const CleanRule& rule, ExaminedFile& file);

// ClamAV's verdict as the program reads the signature: the body anywhere in its
// window, the target's kind test; EP as the program finds a PE entry.
// Approximate: ClamAV parses headers its own way.
bool ClamAvMatches(const signature::ClamAvReading& reading, ExaminedFile& file, FileBytes& bytes);

}  // namespace clean
