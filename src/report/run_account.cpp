/*
 * Gathers what a finished or aborted run left behind into one plain RunAccount, so that the report
 * writers need not touch the live records. AccountOfRun drives it: it copies arguments and
 * options, then describes the opened files, and hands that file list to the signature step, which
 * needs their sizes and start positions. Data flows one way, from the global records into the
 * account. Stages the run did not reach stay unset optionals or empty lists. TakeFileDigests has
 * to come earlier, while the compared files are still open.
 */
#include "report/run_account.h"

#include <algorithm>
#include <cstdint>

#include "compare/comparison.h"
#include "compare/comparison_record.h"
#include "compare/macro_search.h"
#include "files/compared_file.h"
#include "files/file_table.h"
#include "formats/mz_header.h"
#include "formats/pe_sections.h"
#include "options/command_line.h"
#include "options/settings.h"
#include "output/interruption.h"
#include "output/message_log.h"
#include "output/messages.h"
#include "signature/pascal_include.h"
#include "signature/rule_files.h"
#include "support/little_endian.h"

namespace report {
namespace {

// Indexed by the enumerator's value, so the table must keep FileKind's order, and a new kind needs
// a name here or the read runs past the end.
const char* KindName(FileKind kind) {
  static const char* const names[] = {"COM", "DOS", "LE", "NE", "PE"};
  return names[static_cast<size_t>(kind)];
}

// The value an option carries in the settings; true for a plain switch.
std::variant<bool, int64_t, Text> ValueInForce(uint8_t id) {
  const Settings& s = RunSettings();
  switch (id) {
    // Both options share one setting. The explicit int64_t here and below selects the variant's
    // number alternative, and the braces reject a narrowing conversion at compile time.
    case idADDIP:
    case idSETIP:
      return int64_t{s.IPValue};
    case idEND:
      return int64_t{s.EndDistance};
    case idGOTO:
      return int64_t{s.GotoPosition};
    case idMIN:
      return int64_t{s.MinSize};
    case idMAX:
      return int64_t{s.MaxSize};
    case idSTOPB:
      return int64_t{s.StopBytes};
    case idSTOPE:
      return int64_t{s.StopErrors};
    case idSTOPM:
      return int64_t{s.StopMatches};
    case idMAGIC:
      return int64_t{s.MagicNumber};
    case idPASLEN:
      return int64_t{s.PascalLimit};
    case idFIXED:
      return int64_t{s.FixedFloor};
    case idMACRO:
      return s.MacroText;
    case idNAME:
      return s.PascalFileName;
    case idOUT:
      return OptionText(Keyword(idOUT));
    case idYARA:
      return s.YaraFileName;
    case idCLAM:
      return s.ClamFileName;
    case idRULE:
      return s.RuleName;
    case idJSON:
      return s.JsonFileName;
    case idPAGE:
      return s.PageFileName;
    case idCLEAN:
      return s.CleanSetName;
    default:
      return true;
  }
}

std::vector<OptionInForce> OptionsInForce() {
  std::vector<OptionInForce> options;
  // Options come out in id order, not as typed. The counter is a uint8_t, so LastOptionId must
  // stay below 255 or the loop would not end.
  for (uint8_t id = FirstOptionId; id <= LastOptionId; ++id) {
    if (IsOn(id)) options.push_back({Keyword(id), ValueInForce(id)});
  }
  return options;
}

// The entry point in the kind's own terms, read from the headers the file keeps.
EntryPoint EntryOf(const ComparedFile& file) {
  EntryPoint entry;
  entry.position = file.EntryPosition;
  // The kind is the file table's, one for the whole run, while the headers read below are this
  // file's own.
  switch (Files().Kind) {
    case FileKind::Normal:
      entry.form = "offset";
      // The address keeps the low 16 bits only; the full value stays in position.
      entry.address = cat(HexWord(static_cast<uint16_t>(file.EntryPosition)), "h");
      break;
    case FileKind::DosExe:
      entry.form = "CS:IP";
      entry.address = SegOfsText(ExeCS(file.MZHeader), ExeIP(file.MZHeader));
      break;
    case FileKind::NewExe:
      entry.form = "CS:IP";
      // In an NE header the entry dword at 0x14 holds IP in its low word and CS in its high word;
      // this CS is a segment number, not a paragraph.
      entry.address = SegOfsText(le16(file.NEHeader, 0x16), le16(file.NEHeader, 0x14));
      break;
    case FileKind::Linear:
      entry.form = "object:EIP";
      // The LE header has the entry object's number at 0x18 and EIP at 0x1C: object 1 with EIP
      // 0x10 gives "1:00000010h".
      entry.address = cat(IntToText(les32(file.LEHeader, 0x18)), ":", HexLong(les32(file.LEHeader, 0x1C)), "h");
      break;
    case FileKind::Portable:
      entry.form = "RVA";
      entry.address = cat(HexLong(PeEntryRVA(file.PEOptionalHeader)), "h");
      break;
  }
  return entry;
}

FileAccount AccountOf(const ComparedFile& file) {
  FileAccount account;
  account.name = file.Name;
  account.size = file.realLength();
  account.sha256 = file.knownDigest();
  // Each flag tells how far the run got with this file; without it the field stays unset, so a
  // default value is not mistaken for a finding.
  if (file.Classified) account.kind = KindName(Files().Kind);
  if (file.EntryTaken) account.entry = EntryOf(file);
  for (const ComparedFile::MacroStep& step : file.MacroSteps) account.macroSteps.push_back({step.command, step.from, step.to});
  if (file.StartTaken) account.start = file.StartPosition;
  return account;
}

std::optional<ComparisonAccount> ComparisonOfRun() {
  const ComparisonRecord& record = TheComparisonRecord();
  // Unset rather than all zeros, so that a run that ended early differs from a comparison that
  // found nothing.
  if (!record.begun) return std::nullopt;
  const ComparisonCounts& counts = Counts();
  ComparisonAccount comparison;
  comparison.total = counts.TotalBytes;
  comparison.compared = record.compared;
  comparison.agreeing = record.agreeing;
  comparison.equal = counts.EqualCount;
  comparison.bitEqual = counts.BitEqualCount;
  comparison.mismatches = counts.MismatchCount;
  comparison.hits = counts.HitCount;
  // -1 stands for no equal position and must not reach the account as an offset.
  if (counts.FirstEqualOffset != -1) comparison.firstEqual = counts.FirstEqualOffset;
  return comparison;
}

// Every file agrees at a position: the same byte in each.
bool BytesAgree(const std::vector<std::vector<uint8_t>>& fileBytes, size_t at) {
  // The first file is the yardstick. Every row must be longer than the index, which is not checked
  // here.
  for (const std::vector<uint8_t>& bytes : fileBytes) {
    if (bytes[at] != fileBytes[0][at]) return false;
  }
  return true;
}

// What each position of the span is: as far as PASLEN and the longest file
// reach from the start. OPER leaves its mark only in the verdict: a released
// position is differing in every bit, which bytes that agree never are otherwise.
std::vector<PositionState> StatesOf(const SignatureAccount& signature, const std::vector<FileAccount>& files) {
  // With remainders 300 and 120, PASLEN 200 and a mask of 100 positions, the span is 200 long:
  // 0-99 are judged by the mask, 100-119 are Cut or NotCompared, 120-199 are PastEnd. A file
  // without a start counts as remainder 0. With no files the length is 0, so the INT64_MAX is not
  // used.
  int64_t longest = 0;
  int64_t shortest = INT64_MAX;
  for (const FileAccount& file : files) {
    int64_t remainder = file.start ? file.size - *file.start : 0;
    longest = std::max(longest, remainder);
    shortest = std::min(shortest, remainder);
  }
  int64_t length = std::min<int64_t>(RunSettings().PascalLimit, longest);
  std::vector<PositionState> states;
  for (int64_t p = 0; p < length; ++p) {
    auto at = static_cast<size_t>(p);
    if (at < signature.mask.size()) {
      // Any set bit counts, so a position that agrees in some bits only is Kept too.
      if (signature.mask[at] != 0) {
        states.push_back(PositionState::Kept);
      } else {
        states.push_back(BytesAgree(signature.fileBytes, at) ? PositionState::Operand : PositionState::Differing);
      }
    } else if (p >= shortest) {
      // Tested before the code end: a position beyond both is PastEnd, not Cut.
      states.push_back(PositionState::PastEnd);
    } else if (signature.codeEnd && p >= *signature.codeEnd) {
      states.push_back(PositionState::Cut);
    } else {
      states.push_back(PositionState::NotCompared);
    }
  }
  return states;
}

std::optional<MacroSearchAccount> MacroSearchOf() {
  const std::optional<MacroSearchResult>& result = MacroSearchOfRun();
  if (!result) return std::nullopt;
  // Filled by position, so the order must follow the struct's fields; swapping the two texts would
  // still compile.
  MacroSearchAccount account{result->text, result->scoreText, result->tried, {}};
  for (const MacroSearchResult::Candidate& candidate : result->best) account.best.emplace_back(candidate.text, candidate.scoreText);
  return account;
}

// The signature as the rule writers read it, with each file's bytes under it.
std::optional<SignatureAccount> SignatureOfRun(const std::vector<FileAccount>& files) {
  const signature::SignatureRun* run = DescribedRun();
  if (run == nullptr) return std::nullopt;
  SignatureAccount account;
  account.bitMode = run->bitMode;
  for (const signature::PositionVerdict& verdict : run->positions) {
    account.mask.push_back(verdict.mask);
    account.value.push_back(verdict.value);
  }
  const ComparisonRecord& record = TheComparisonRecord();
  account.fileBytes = record.spanBytes;
  // The verdicts and the bytes are recorded together; a record that holds no
  // bytes (an earlier end) shows no map.
  if (account.fileBytes.empty() || account.fileBytes[0].size() != account.mask.size()) return account;
  account.instructions = record.instructions;
  if (record.codeEnd >= 0) account.codeEnd = record.codeEnd;
  // Comes last because StatesOf reads the mask, the file bytes and codeEnd from this same account.
  account.states = StatesOf(account, files);
  return account;
}

std::vector<WrittenFile> WrittenFiles() {
  std::vector<WrittenFile> files;
  const IncludeWriter& include = PascalInclude();
  if (include.Open) {
    WrittenFile file;
    file.role = "include";
    file.name = RunSettings().PascalFileName;
    file.written = include.Kept;
    if (include.Kept) file.text = include.text;
    // Entries beyond PASLEN are not counted: a Count of 70 with a limit of 64 gives 64.
    file.positions = MinInt(include.Count, RunSettings().PascalLimit);
    if (include.NoEqualBytes) file.reasons.push_back("no equal bytes were found");
    files.push_back(file);
  }
  for (const RuleFileOutcome& outcome : RuleFileOutcomes()) {
    const signature::RuleReport& report = outcome.report;
    WrittenFile file;
    file.role = outcome.option == idYARA ? "yara" : "clamav";
    file.name = outcome.name;
    file.written = report.written;
    // Copied even when no file was written, so the reader can see the counts behind a refusal.
    file.fixed = report.fixed;
    file.fixedCounted = report.fixedCounted;
    file.partial = report.partial;
    // A refused rule may already carry a first position or a length; WriteClamAvSignature sets
    // both before its floor checks. They describe no file, so they are left out.
    if (report.written) {
      file.exact = report.exact;
      file.firstPosition = report.firstPosition;
      file.positions = report.length;
      file.agreeing = report.agreeing;
    }
    // For a refused file the notes say why; for a written one they hold the reasons it is
    // approximate and general remarks.
    file.reasons = report.notes;
    file.text = outcome.text;
    files.push_back(file);
  }
  return files;
}

}  // namespace

void TakeFileDigests() {
  for (uint8_t n = 1; n <= Files().Count; ++n) {
    ComparedFile& file = FileRecord(n);
    // Called for its effect: AccountOf later asks only for the digest already known. Files that
    // are not open are passed over.
    if (file.isOpen()) file.wholeFileDigest();
  }
}

RunAccount AccountOfRun(int exitCode) {
  RunAccount account;
  for (uint8_t n = 1; n <= ArgCount(); ++n) account.arguments.push_back(GetArgument(n));
  account.options = OptionsInForce();
  // A file whose opening ended the run is in the table, but was never compared.
  for (uint8_t n = 1; n <= Files().Count; ++n) {
    if (FileRecord(n).Opened) account.files.push_back(AccountOf(FileRecord(n)));
  }
  // The last opened file decides: if it was not classified, the run has no kind even when earlier
  // files have one.
  if (!account.files.empty() && account.files.back().kind) account.kind = account.files.back().kind;
  account.comparison = ComparisonOfRun();
  account.macroSearch = MacroSearchOf();
  account.signature = SignatureOfRun(account.files);
  account.writtenFiles = WrittenFiles();
  if (const CleanSetAccount* clean = CleanSetResult()) account.cleanSet = *clean;
  account.messages = LoggedMessages();
  account.exitCode = exitCode;
  Text interrupt = InterruptOfRun();
  if (!interrupt.empty()) account.interrupted = interrupt;
  return account;
}

}  // namespace report
