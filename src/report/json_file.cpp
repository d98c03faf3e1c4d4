#include "report/json_file.h"

#include <string>

#include "files/compared_file.h"
#include "files/file_table.h"
#include "files/masks.h"
#include "options/command_line.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/io_errors.h"
#include "output/message_log.h"
#include "output/messages.h"
#include "output/whole_file.h"
#include "platform/platform.h"
#include "report/json_report.h"
#include "report/run_account.h"
#include "support/run_end.h"
#include "support/run_state.h"

namespace {

struct JsonFileState {
  bool wanted = false;
  bool checked = false;  // CheckJsonFile passed
  bool refused = false;  // CheckJsonFile refused it: the run ends without it
  Text version;
  WholeFile file;  // created by CheckJsonFile, written at the end
};

RunScoped<JsonFileState> jsonFile;

const Text& JsonName() { return RunSettings().JsonFileName; }

bool ToStdout() { return JsonName() == "-"; }

bool SameName(const std::string& path, const Text& other) {
  return platform::SameWrittenFile(path, platform::NativePath(other));
}

// The refusal of a JSON file that names a file the run reads or writes
// otherwise; empty when it names none.
Text ClashText() {
  std::string path = platform::NativePath(JsonName());
  Text prefix = cat("The output file ", ShownName(JsonName()));
  for (uint8_t n = 1; n <= Files().Count; ++n) {
    if (FileRecord(n).isOpen() && platform::IsSameFile(path, FileRecord(n).stream)) {
      return cat(prefix, " is one of the compared files.");
    }
  }
  for (const std::string& named : NamedFilePaths()) {
    if (platform::SameFileNames(path, named)) return cat(prefix, " is one of the compared files.");
  }
  const Settings& settings = RunSettings();
  if (MaskCount() > 0 && !IsOn(idNOPAS) && SameName(path, settings.PascalFileName)) return cat(prefix, " is the Pascal file.");
  if (IsOn(idYARA) && SameName(path, settings.YaraFileName)) return cat(prefix, " is the YARA file.");
  if (IsOn(idCLAM) && SameName(path, settings.ClamFileName)) return cat(prefix, " is the ClamAV file.");
  return Text();
}

// The refusal of a JSON file whose name cannot take the report: the I/O code
// (a directory) or the text (a file that exists without OVER); none: 0 and empty.
int UnfitCode() {
  platform::WrittenName kind = platform::KindOfWrittenName(platform::NativePath(JsonName()));
  return kind == platform::WrittenName::Directory || kind == platform::WrittenName::Unwritable ? 5 : 0;
}

Text ExistsText() {
  if (platform::ExistsForReading(platform::NativePath(JsonName())) && !IsOn(idOVER)) {
    return cat("The output file ", ShownName(JsonName()), " already exists.");
  }
  return Text();
}

void WriteJsonFile(const report::RunAccount& account) {
  WholeFile& file = jsonFile.get().file;
  int code = file.isOpen() ? 0 : file.create(platform::NativePath(JsonName()));
  report::WriteJsonReportText(account, [&](std::string_view text) {
    if (code == 0) code = file.write(text.data(), text.size());
  });
  if (code == 0) code = file.commit();
  IOAbort(code, JsonName());
}

// A run that ended before CheckJsonFile is checked now; a JSON file refused
// here is not written, and the run keeps the exit code it ended with.
bool FitAtTheEnd() {
  // The report file's check, which runs however the run ends, has refused the
  // run for this and said so.
  if (IsOn(idOUT) && SameName(platform::NativePath(JsonName()), OptionText(Keyword(idOUT)))) return false;
  int code = UnfitCode();
  if (code != 0) {
    Text line = IOErrorLine(code, JsonName());
    LogMessage(line);
    WriteErrorText(line);
    return false;
  }
  Text refusal = ExistsText();
  if (refusal.empty()) refusal = ClashText();
  if (refusal.empty()) return true;
  ShowErrorLine(refusal);
  return false;
}

void WriteJsonReport(int exitCode) {
  JsonFileState& state = jsonFile.get();
  if (state.refused) return;
  if (!ToStdout() && !state.checked && !FitAtTheEnd()) return;
  report::RunAccount account = report::AccountOfRun(exitCode);
  account.version = state.version;
  if (ToStdout()) {
    report::WriteJsonReportText(account, WriteReservedStdout);
  } else {
    WriteJsonFile(account);
  }
}

}  // namespace

void TakeJsonReport(const Text& version) {
  if (!IsOn(idJSON)) return;
  RunSettings().JsonFileName = OptionText(Keyword(idJSON));
  if (JsonName().empty()) return;  // refused as an option without its value
  JsonFileState& state = jsonFile.get();
  state.wanted = true;
  state.version = version;
  KeepMessageLog();
  if (ToStdout()) ReserveStdout();
  SetClosingStep(WriteJsonReport);
}

bool JsonReportWanted() { return jsonFile.get().wanted; }

void CheckJsonFile() {
  JsonFileState& state = jsonFile.get();
  if (!state.wanted || ToStdout()) return;
  state.refused = true;
  IOAbort(UnfitCode(), JsonName());
  Text refusal = ExistsText();
  if (refusal.empty()) refusal = ClashText();
  if (!refusal.empty()) AbortRun(refusal);
  // Created now, as the include file is: a name that cannot take a file (no
  // such directory) is refused before anything is compared.
  IOAbort(state.file.create(platform::NativePath(JsonName())), JsonName());
  state.refused = false;
  state.checked = true;
}
