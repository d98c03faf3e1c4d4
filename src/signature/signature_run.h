// What a finished comparison hands to the YARA and ClamAV writers, and what they
// hand back. The writers are pure: no file access, no messages. The caller
// collects a SignatureRun while the run goes on and writes the returned texts.
//
// Where a run finds the values:
// - kind, start, dosPartOnly, macro, bitMode: the run-wide kind after the
//   classification, and the GOTO/END/SETIP/ADDIP/MACRO/NONE/BIT settings.
// - positions: one verdict per compared position, fed by the comparison itself
//   up to PascalLimit positions whatever NOPAS, DIFF, BIN or BIT say (the
//   include file cannot tell MAGIC from an agreeing byte of that value).
// - files: per compared file its base name, size and SHA-256, start position
//   (after the macro), PE entry offset, and from the followers whether an f or
//   r step read past the end of the file and which form each j took
//   (JumpFormOf); for PE files MapsPlainly (pe_mapping.h) over the entry RVA and
//   every r target's RVA.
// - date: the day of the run; lineEnd: the platform's.
// - ruleName: the RULE value, else DefaultRuleName of the rule files.
#pragma once

#include <cstdint>
#include <vector>

#include "decode/signature_exactness.h"
#include "support/text.h"

namespace signature {

// The run-wide kind of the compared files, as the classification decided it.
// Under NONE new executables count as DosExe.
enum class FileKind : uint8_t { Com, DosExe, Linear, NewExe, Portable };

// Where the start position comes from before the macro runs.
enum class StartSource : uint8_t {
  Entry,  // the kind's entry point
  Goto,   // GOTO value: an absolute position (the macro is not run)
  End,    // END value: a distance from the end of the file (the macro is not run)
  SetIp,  // SETIP value (COM: a position; DOS: the new IP)
  AddIp,  // ADDIP value (COM: a position; DOS: added to the header's IP)
};

struct StartOption {
  StartSource source = StartSource::Entry;
  int32_t value = 0;  // GotoPosition, EndDistance (never negative) or IPValue
};

// The comparison's verdict at one position from the start: the bits that agree
// in every file and their value. Byte mode: mask FFh (agreeing) or 0 (differing).
struct PositionVerdict {
  uint8_t mask = 0;
  uint8_t value = 0;  // only the bits in mask count
  bool agrees() const { return mask != 0; }
};

// The verdict at a position where file 1 holds `value` and `differing` has the
// bits in which some file holds another (all of them at a released operand byte).
constexpr PositionVerdict VerdictOf(uint8_t value, uint8_t differing, bool bitMode) {
  auto mask = static_cast<uint8_t>(bitMode ? ~differing : (differing == 0 ? 0xFF : 0));
  return {mask, static_cast<uint8_t>(value & mask)};
}

// How one "j" step went in one file: the form of the instruction it followed.
enum class JumpForm : uint8_t {
  Short,        // 74h, 75h, E3h, EBh with a signed 8-bit distance
  NearBack,     // E8h, E9h with a negative 16-bit distance that stays above position 0
  NearForward,  // E8h, E9h with the word taken as an unsigned distance
};

struct ComparedFile {
  Text baseName = {};         // the name without any folder: rule files never show where the analyst keeps files
  int64_t size = 0;           // the file's real size in bytes
  Text sha256 = {};           // lower-case hex of the whole file's SHA-256
  int32_t entryPosition = 0;  // PE: the entry's file offset (ClamAV's EP); other kinds: not used
  int32_t startPosition = 0;  // where the comparison began in this file
  // An f or r step of this file read an instruction (or f's pointer) that the
  // end of the file cut short; the program read the missing bytes as 0, which
  // the rule does not replay for these two, so it misses this file. (m and c
  // replay it; an m or c cut in a compared file needs no flag.)
  bool cutInstruction = false;
  // PE only: the entry and every "r" target of this file map the way ClamAV
  // maps them (sections in increasing VirtualAddress order, fewer than 96 of
  // them, PointerToRawData a multiple of 512, the RVA inside SizeOfRawData, the
  // offset inside the file). Ignored for other kinds.
  bool plainlyMapped = true;
  // The form of every "j" step of the macro in this file, in macro order. Used
  // only to keep a very large condition within its size cap; may stay empty.
  std::vector<JumpForm> jumpForms = {};
};

// OPER, FUNC: a jump's distance that must lie in a range for a file to keep
// the code going where the compared files' did, as the decoder found it.
using JumpRange = decode::JumpRange;

struct SignatureRun {
  FileKind kind = FileKind::Com;
  StartOption start;
  bool dosPartOnly = false;  // the NONE switch: new executables compared as DOS files, cut before the new header
  Text macro;                // MACRO text as typed; empty when MACRO is off
  bool bitMode = false;      // BIT: positions carry agreeing-bit masks
  // One verdict per compared position from the start, at most PascalLimit of
  // them (fewer when the comparison stopped earlier).
  std::vector<PositionVerdict> positions;
  std::vector<ComparedFile> files;  // in file-number order
  Text ruleName;                    // from RULE, or the default of DefaultRuleName
  Text version = "3.49rmx";
  Text date;                        // "2024-05-31"
  Text lineEnd = "\n";              // of every line of the rule files
  int32_t fixedFloor = 0;           // the fewest fixed bytes a written signature holds (0: no floor)
  // OPER, FUNC: the positions already hold their verdicts in that mode; whether
  // a file that matches them decodes as the compared files do (decodeNotes: why
  // not), and the jumps whose distance the rule must test.
  bool decodeExact = true;
  std::vector<Text> decodeNotes;
  std::vector<JumpRange> jumpRanges;
};

// What a writer did, for the report lines.
struct RuleReport {
  bool written = false;      // false: no file is to be written; notes say why
  bool exact = false;        // the text matches exactly the files the program would accept
  int32_t firstPosition = 0;  // offset from the start of the first covered position
  int32_t length = 0;         // covered positions, from firstPosition through the last agreeing one
  int32_t agreeing = 0;       // agreeing positions among them
  int32_t fixed = 0;          // of them, positions tested whole
  int32_t fixedCounted = 0;   // the same, a run of neighbours that test one value counted once
  int32_t partial = 0;        // of them, positions tested in some bits only (BIT)
  std::vector<Text> notes;    // why not exact, why not written, what was cut
};

struct RuleText {
  Text text;  // the whole file, with the run's line ends; empty when not written
  RuleReport report;
};

}  // namespace signature
