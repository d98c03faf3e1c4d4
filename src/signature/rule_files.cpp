#include "signature/rule_files.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "files/compared_file.h"
#include "files/file_table.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/io_errors.h"
#include "output/messages.h"
#include "output/whole_file.h"
#include "platform/platform.h"
#include "platform/source_date.h"
#include "signature/clamav_signature.h"
#include "signature/pe_mapping.h"
#include "signature/rule_names.h"
#include "signature/signature_run.h"
#include "signature/signature_span.h"
#include "signature/yara_rule.h"
#include "support/little_endian.h"
#include "support/run_state.h"

namespace {

struct RuleFileState {
  bool armed = false;  // the comparison began: the files will be written
  std::vector<signature::ComparedFile> files;  // taken while every file is open, its tables read
  std::vector<signature::PositionVerdict> positions;
  bool decodeExact = true;
  std::vector<Text> decodeNotes;
  std::vector<signature::JumpRange> jumpRanges;
};

RunScoped<RuleFileState> ruleFiles;

// What the other writers of the run's account read once the rule files are written.
struct DescribedRecord {
  signature::SignatureRun run;
  bool described = false;
  std::vector<RuleFileOutcome> outcomes;
};

RunScoped<DescribedRecord> describedRecord;

struct CleanCheckState {
  CleanCheck check;
};

RunScoped<CleanCheckState> cleanCheck;

signature::FileKind SignatureKind(FileKind kind) {
  switch (kind) {
    case FileKind::Normal:
      return signature::FileKind::Com;
    case FileKind::DosExe:
      return signature::FileKind::DosExe;
    case FileKind::Linear:
      return signature::FileKind::Linear;
    case FileKind::NewExe:
      return signature::FileKind::NewExe;
    case FileKind::Portable:
      break;
  }
  return signature::FileKind::Portable;
}

// Where the start positions came from, as the start-position code decides it.
signature::StartOption StartOf(const Settings& settings) {
  if (IsOn(idGOTO)) return {signature::StartSource::Goto, settings.GotoPosition};
  if (IsOn(idEND)) return {signature::StartSource::End, settings.EndDistance};
  if (IsOn(idSETIP)) return {signature::StartSource::SetIp, settings.IPValue};
  if (IsOn(idADDIP)) return {signature::StartSource::AddIp, settings.IPValue};
  return {};
}

// The day of the run (UTC), as the rules' metadata gives it; SOURCE_DATE_EPOCH
// stands for the clock, so that two runs write the same files.
Text Today() {
  std::chrono::sys_days today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  if (std::optional<int64_t> epoch = platform::SourceDateEpoch()) {
    today = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(*epoch)));
  }
  std::chrono::year_month_day day{today};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

// PE: every RVA the file mapped (entry, r targets) maps as scanners map it.
bool PlainlyMapped(const ComparedFile& file) {
  if (Files().Kind != FileKind::Portable) return true;
  for (int32_t rva : file.MappedRVAs) {
    if (!signature::MapsPlainly(file.peSectionBytes(), le16(file.PEFileHeader, 6), rva, file.realLength())) return false;
  }
  return true;
}

std::vector<signature::ComparedFile> DescribeFiles() {
  std::vector<signature::ComparedFile> files;
  for (uint8_t n = 1; n <= Files().Count; ++n) {
    ComparedFile& file = FileRecord(n);
    signature::ComparedFile described;
    described.baseName = Text(signature::BaseName(file.Name));
    described.size = file.realLength();
    described.sha256 = file.wholeFileDigest();
    described.entryPosition = file.EntryPosition;
    described.startPosition = file.StartPosition;
    described.cutInstruction = file.CutInstruction;
    described.plainlyMapped = PlainlyMapped(file);
    for (const ComparedFile::JumpStep& step : file.JumpSteps) {
      described.jumpForms.push_back(signature::JumpFormOf(step.opcode, step.position, step.target));
    }
    files.push_back(described);
  }
  return files;
}

signature::SignatureRun DescribeRun(RuleFileState& state) {
  const Settings& settings = RunSettings();
  signature::SignatureRun run = SettingsRun();
  run.positions = std::move(state.positions);
  run.decodeExact = state.decodeExact;
  run.decodeNotes = std::move(state.decodeNotes);
  run.jumpRanges = std::move(state.jumpRanges);
  run.files = std::move(state.files);
  run.date = Today();
  run.fixedFloor = settings.FixedFloor;
  run.lineEnd = platform::ToolTextLineEnd();
  run.ruleName = settings.RuleName.empty()
                     ? signature::DefaultRuleName(settings.YaraFileName, settings.ClamFileName)
                     : settings.RuleName;
  return run;
}

// The exit code of a run that was asked for a rule file and could not write it.
constexpr int32_t RuleFileNotWritten = 65;

// The report of one rule file: in extended output always; otherwise only when
// the file was not written or is approximate.
void ReportRuleFile(const Text& what, const Text& name, const signature::RuleReport& report) {
  if (!report.written) {
    // A file asked for and not written: the run fails, and says why where failures go.
    ShowErrorLine(cat("No ", what, " written to ", ShownName(name), ":"));
    IndentIn();
    for (const Text& note : report.notes) ShowErrorLine(note);
    IndentOut();
    DeferFailure(RuleFileNotWritten, "");
    return;
  }
  // Always said: how much the rule proves is what decides whether to trust it.
  ShowLine(cat(what, " written to ", ShownName(name), ": ", signature::FixedBytesText(report.fixed, report.fixedCounted),
               ", ", IntToText(report.partial), " partly tested, over ", IntToText(report.length), " position(s) from ",
               IntToText(report.firstPosition), ", ", report.exact ? "exact" : "approximate"));
  if (!report.exact || Messages().ExtendedOutput) {
    IndentIn();
    for (const Text& note : report.notes) ShowLine(note);
    IndentOut();
  }
}

// A signature that the clean set objects to is not written: the objections are why.
void Withhold(signature::RuleText& rule, const std::vector<Text>& objections) {
  if (!rule.report.written || objections.empty()) return;
  rule.report.written = false;
  rule.report.notes = objections;
  rule.text.clear();
}

void WriteRuleFile(uint8_t option, const Text& what, const Text& name, const signature::RuleText& rule) {
  if (rule.report.written) {
    WholeFile file;
    int code = file.create(platform::NativePath(name));
    if (code == 0) code = file.write(rule.text.data(), rule.text.size());
    if (code == 0) code = file.commit();
    IOAbort(code, name);
  }
  ReportRuleFile(what, name, rule.report);
  describedRecord.get().outcomes.push_back({option, name, rule.report, IsOn(idPAGE) ? rule.text : Text()});
}

}  // namespace

bool RuleFilesWanted() { return IsOn(idYARA) || IsOn(idCLAM); }

bool RunRecordKept() { return RuleFilesWanted() || IsOn(idJSON) || IsOn(idPAGE) || IsOn(idCLEAN); }

void CheckRuleFiles() {
  if (!RunRecordKept()) return;
  // Each rule file is refused as the include file is.
  if (IsOn(idYARA)) CheckWrittenFile(RunSettings().YaraFileName);
  if (IsOn(idCLAM)) CheckWrittenFile(RunSettings().ClamFileName);
  RuleFileState& state = ruleFiles.get();
  state.files = DescribeFiles();
}

void RecordVerdicts(const uint8_t* const* blocks, uint8_t files, int32_t count, const uint8_t* released) {
  RuleFileState& state = ruleFiles.get();
  state.armed = true;
  if (files == 0) return;
  bool bitMode = IsOn(idBIT);
  size_t limit = static_cast<size_t>(RunSettings().PascalLimit);
  for (int32_t k = 0; k < count && state.positions.size() < limit; ++k) {
    uint8_t first = blocks[0][k];
    uint8_t differing = 0;
    for (uint8_t i = 1; i < files; ++i) differing = static_cast<uint8_t>(differing | (first ^ blocks[i][k]));
    if (released != nullptr && released[k] != 0) differing = 0xFF;
    state.positions.push_back(signature::VerdictOf(first, differing, bitMode));
  }
}

void RecordDecodeFindings(bool exact, const std::vector<Text>& notes, const std::vector<signature::JumpRange>& ranges) {
  RuleFileState& state = ruleFiles.get();
  state.decodeExact = exact;
  state.decodeNotes = notes;
  state.jumpRanges = ranges;
}

void WriteRuleFiles() {
  RuleFileState& state = ruleFiles.get();
  if (!state.armed) return;
  state.armed = false;
  const Settings& settings = RunSettings();
  DescribedRecord& record = describedRecord.get();
  record.run = DescribeRun(state);
  record.described = true;
  const signature::SignatureRun& run = record.run;
  signature::RuleText yara;
  signature::RuleText clamav;
  signature::ClamAvReading reading;
  if (IsOn(idYARA)) yara = signature::WriteYaraRule(run);
  if (IsOn(idCLAM)) clamav = signature::WriteClamAvSignature(run, signature::ClamAvFormFor(settings.ClamFileName), &reading);
  if (const CleanCheck& check = cleanCheck.get().check) {
    CleanObjections objections = check(run, clamav.report.written ? &reading : nullptr);
    Withhold(yara, objections.yara);
    Withhold(clamav, objections.clamav);
  }
  if (IsOn(idYARA)) WriteRuleFile(idYARA, "YARA rule", settings.YaraFileName, yara);
  if (IsOn(idCLAM)) WriteRuleFile(idCLAM, "ClamAV signature", settings.ClamFileName, clamav);
}

signature::SignatureRun SettingsRun() {
  const Settings& settings = RunSettings();
  signature::SignatureRun run;
  run.kind = SignatureKind(Files().Kind);
  run.start = StartOf(settings);
  run.dosPartOnly = IsOn(idNONE);
  // The macro runs only from an entry point, never after GOTO or END.
  bool macroRuns = IsOn(idMACRO) && !IsOn(idGOTO) && !IsOn(idEND);
  run.macro = macroRuns ? settings.MacroText : Text();
  run.bitMode = IsOn(idBIT);
  run.fixedFloor = settings.FixedFloor;
  return run;
}

void SetCleanCheck(CleanCheck check) { cleanCheck.get().check = std::move(check); }

const signature::SignatureRun* DescribedRun() {
  const DescribedRecord& record = describedRecord.get();
  return record.described ? &record.run : nullptr;
}

const std::vector<RuleFileOutcome>& RuleFileOutcomes() { return describedRecord.get().outcomes; }
