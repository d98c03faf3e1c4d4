// The ClamAV signature of a run: one body-form line (.ndb) or one logical-form
// line (.ldb) after '#' comment lines. ClamAV reads no value from the file, so
// where the program follows jumps, or where ClamAV has no entry point (DOS, NE
// and LE files), the signature floats over the compared files' start positions
// and is marked approximate.
#pragma once

#include <string_view>

#include "signature/signature_run.h"

namespace signature {

enum class ClamAvForm : uint8_t {
  Body,     // .ndb: Name:Target:Offset:HexSig
  Logical,  // .ldb: Name;Engine:51-255,Target:T;Logic;Offset:HexSig[;exclusions]
};

// ClamAV reads at most 8190 characters of a body-form line and 32767 of a
// logical one, the CR of the line end included.
constexpr size_t ClamAvBodyLineLimit = 8189;
constexpr size_t ClamAvLogicalLineLimit = 32766;

// The logical form for a file name ending in ".ldb" (any case), else the body form.
ClamAvForm ClamAvFormFor(std::string_view fileName);

// What ClamAV counts an offset from. It evaluates EOF and EP offsets only in
// files it parses as executables (PE among the MZ files), absolute ones in all.
enum class ClamAvAnchor : uint8_t { Absolute, EndOfFile, EntryPoint };

// A written signature as ClamAV reads it, for trying it on other files: the
// files its target and logic take, and the body (nibbles as ClamAV holds them)
// anywhere from `low` through `low + shift` past the anchor (EOF: before the end).
struct ClamAvReading {
  enum class Takes : uint8_t {
    AnyFile,  // target 0, body form
    NotMz,    // target 0 without "MZ" or "ZM" at 0 (the logical form of COM files)
    Mz,       // target 1: every file that starts with "MZ" or "ZM"
  };
  Takes takes = Takes::AnyFile;
  ClamAvAnchor anchor = ClamAvAnchor::Absolute;
  int64_t low = 0;
  int64_t shift = 0;
  std::vector<PositionVerdict> body;  // from the body's first byte through its last
};

// The whole database file, or no text and the reason in the report. The
// signature's name is ClamAvName(run.kind, run.ruleName). `reading`, when
// given, receives how ClamAV reads the signature written.
RuleText WriteClamAvSignature(const SignatureRun& run, ClamAvForm form, ClamAvReading* reading = nullptr);

}  // namespace signature
