// The account of a whole run, as plain data: what the JSON report says. It is
// taken at the very end of a run, however the run ended, from the records the
// run kept: the settings, the file table, the comparison's record, the record
// the rule writers read (signature::SignatureRun) and what they reported, the
// include file, the message lines and the exit code. Texts are code page 437
// bytes, as the report writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "compare/clean_set.h"
#include "support/range_list.h"
#include "support/text.h"

namespace report {

struct OptionInForce {
  Text keyword;
  std::variant<bool, int64_t, Text> value;  // true for a plain switch
};

// The entry point as the kind addresses it, and its file position.
struct EntryPoint {
  Text form;     // "offset" (COM), "CS:IP" (DOS, NE), "object:EIP" (LE), "RVA" (PE)
  Text address;  // in the report's notation: "0000h", "0000h:0100h", "1:00000010h", "00001000h"
  int32_t position = 0;
};

struct MacroStep {
  Text command;  // a letter, or the digits of a skip
  int32_t from = 0;
  int32_t to = 0;
};

struct FileAccount {
  Text name;  // as the report shows it
  int64_t size = 0;
  Text sha256;  // empty when the file could not be read whole
  std::optional<Text> kind;  // "COM", "DOS", "NE", "LE", "PE" once the file was classified
  std::optional<EntryPoint> entry;  // not with GOTO or END, nor before the run got there
  std::vector<MacroStep> macroSteps;
  std::optional<int32_t> start;
};

struct ComparisonAccount {
  int32_t total = 0;     // positions to compare: the shortest remainder, STOPB at most
  int32_t compared = 0;  // positions compared (fewer when a STOP option ended it)
  RangeList agreeing;  // where every byte of every file agrees (kept compact: there may be millions)
  int32_t equal = 0, bitEqual = 0, mismatches = 0, hits = 0;
  std::optional<int32_t> firstEqual;
};

// What a position of the span is in the signature.
enum class PositionState : uint8_t {
  Kept,         // every file agrees (BIT: in some bits at least) and the signature tests it
  Operand,      // every file agrees, but OPER released it as an operand byte
  Differing,    // some file holds another byte
  Cut,          // FUNC: after the end of the code, not compared
  PastEnd,      // past the end of some file
  NotCompared,  // a STOP option ended the comparison before it
};

// The signature over its span: from the start positions, at most PASLEN
// positions, as the rule writers read it.
struct SignatureAccount {
  bool bitMode = false;
  std::vector<uint8_t> mask;   // per position: the bits that agree in every file
  std::vector<uint8_t> value;  // their value
  std::vector<std::vector<uint8_t>> fileBytes;  // per file, its bytes over the span
  // For the page: the span as PASLEN and the longest file allow it, compared
  // or not, each position's state, and file 1's instruction beginning at each
  // compared one (ASM; empty where none begins or nothing was decoded).
  std::vector<PositionState> states;
  std::vector<Text> instructions;
  std::optional<int32_t> codeEnd;  // FUNC: the first position after the end of the code
};

// MACRO?: the macro found and the best candidates, best first.
struct MacroSearchAccount {
  Text found;  // empty: none beats no macro
  Text scoreText;
  int32_t tried = 0;
  std::vector<std::pair<Text, Text>> best;  // the macro (empty: none) and its score
};

struct WrittenFile {
  Text role;  // "include", "yara", "clamav"
  Text name;  // as typed
  bool written = false;
  std::optional<bool> exact;  // rule files only
  int32_t firstPosition = 0;  // rule files: offset of the first covered position
  int32_t positions = 0;      // covered positions (include file: its entries)
  std::optional<int32_t> agreeing;  // rule files: agreeing positions among them
  // Rule files, written or not: the signature's positions tested whole, and in some bits only (BIT).
  std::optional<int32_t> fixed;
  std::optional<int32_t> fixedCounted;  // runs of one value counted once, as the floor counts them
  std::optional<int32_t> partial;
  std::vector<Text> reasons;  // why not exact, why not written, what was cut
  Text text;  // for the page: the file as written; empty when not written
};

struct RunAccount {
  Text version;
  std::vector<Text> arguments;  // the command line as typed
  std::vector<OptionInForce> options;
  std::optional<Text> kind;
  std::vector<FileAccount> files;
  std::optional<MacroSearchAccount> macroSearch;
  std::optional<ComparisonAccount> comparison;
  std::optional<SignatureAccount> signature;
  std::vector<WrittenFile> writtenFiles;
  std::optional<CleanSetAccount> cleanSet;  // CLEAN, once the set was checked
  std::vector<Text> messages;
  int exitCode = 0;
  std::optional<Text> interrupted;  // the signal that ended the run ("SIGINT")
};

// Reads the SHA-256 of every open compared file while it is open (the account
// is taken after the shutdown has closed them).
void TakeFileDigests();

// The account of the current run, ending with the exit code.
RunAccount AccountOfRun(int exitCode);

}  // namespace report
