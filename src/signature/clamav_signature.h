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

// The whole database file, or no text and the reason in the report. The
// signature's name is ClamAvName(run.kind, run.ruleName).
RuleText WriteClamAvSignature(const SignatureRun& run, ClamAvForm form);

}  // namespace signature
