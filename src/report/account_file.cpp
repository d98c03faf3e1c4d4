#include "report/account_file.h"

#include <memory>
#include <optional>
#include <vector>

#include "files/compared_file.h"
#include "files/file_table.h"
#include "files/masks.h"
#include "options/command_line.h"
#include "output/channel.h"
#include "output/io_errors.h"
#include "output/message_log.h"
#include "output/messages.h"
#include "output/whole_file.h"
#include "platform/platform.h"
#include "support/run_end.h"
#include "support/run_state.h"

namespace report {
namespace {

struct AccountFile {
  const AccountFileKind* kind = nullptr;
  bool checked = false;  // CheckAccountFile passed
  bool refused = false;  // CheckAccountFile refused it: the run ends without it
  WholeFile file;        // created by CheckAccountFile, written at the end

  const Text& name() const { return RunSettings().*(kind->name); }
  bool toStdout() const { return kind->stdoutAllowed && name() == "-"; }
};

struct AccountFilesState {
  Text version;
  std::vector<std::unique_ptr<AccountFile>> files;  // in the order they are written
};

RunScoped<AccountFilesState> accountFiles;

AccountFile* FileFor(uint8_t option) {
  for (const auto& file : accountFiles.get().files) {
    if (file->kind->option == option) return file.get();
  }
  return nullptr;
}

bool SameName(const std::string& path, const Text& other) {
  return platform::SameWrittenFile(path, platform::NativePath(other));
}

// The refusal of a file that names a file the run reads or writes otherwise;
// empty when it names none.
Text ClashText(const AccountFile& file) {
  std::string path = platform::NativePath(file.name());
  Text prefix = cat("The output file ", ShownName(file.name()));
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
  for (const auto& other : accountFiles.get().files) {
    if (other.get() == &file || other->toStdout()) continue;
    if (SameName(path, other->name())) return cat(prefix, " is the ", other->kind->role, " file.");
  }
  return Text();
}

// The I/O code of a name that cannot take the file (a directory); 0 for none.
int UnfitCode(const AccountFile& file) {
  platform::WrittenName kind = platform::KindOfWrittenName(platform::NativePath(file.name()));
  return kind == platform::WrittenName::Directory || kind == platform::WrittenName::Unwritable ? 5 : 0;
}

// The refusal of a file that exists without OVER; empty for none.
Text ExistsText(const AccountFile& file) {
  if (platform::ExistsForReading(platform::NativePath(file.name())) && !IsOn(idOVER)) {
    return cat("The output file ", ShownName(file.name()), " already exists.");
  }
  return Text();
}

void WriteFile(AccountFile& file, const RunAccount& account) {
  int code = file.file.isOpen() ? 0 : file.file.create(platform::NativePath(file.name()));
  file.kind->text(account, [&](std::string_view text) {
    if (code == 0) code = file.file.write(text.data(), text.size());
  });
  if (code == 0) code = file.file.commit();
  IOAbort(code, file.name());
}

// A run that ended before CheckAccountFile is checked now; a file refused here
// is not written, and the run keeps the exit code it ended with.
bool FitAtTheEnd(const AccountFile& file) {
  // The report file's check, which runs however the run ends, has refused the
  // run for this and said so.
  if (IsOn(idOUT) && SameName(platform::NativePath(file.name()), OptionText(Keyword(idOUT)))) return false;
  int code = UnfitCode(file);
  if (code != 0) {
    Text line = IOErrorLine(code, file.name());
    LogMessage(line);
    WriteErrorText(line);
    return false;
  }
  Text refusal = ExistsText(file);
  if (refusal.empty()) refusal = ClashText(file);
  if (refusal.empty()) return true;
  ShowErrorLine(refusal);
  return false;
}

void WriteAccountFiles(int exitCode) {
  AccountFilesState& state = accountFiles.get();
  std::optional<RunAccount> account;
  for (const auto& file : state.files) {
    if (file->refused) continue;
    if (!file->toStdout() && !file->checked && !FitAtTheEnd(*file)) continue;
    if (!account) {
      account = AccountOfRun(exitCode);
      account->version = state.version;
    }
    if (file->toStdout()) {
      file->kind->text(*account, WriteReservedStdout);
    } else {
      WriteFile(*file, *account);
    }
  }
}

}  // namespace

void TakeAccountFile(const AccountFileKind& kind, const Text& version) {
  if (!IsOn(kind.option)) return;
  // A trailing "-" switches the option off, unless "-" names standard output.
  if (!kind.stdoutAllowed && IsSwitchedOff(Keyword(kind.option))) return;
  Text& name = RunSettings().*(kind.name);
  name = OptionText(Keyword(kind.option));
  if (name.empty()) return;  // refused as an option without its value
  AccountFilesState& state = accountFiles.get();
  auto file = std::make_unique<AccountFile>();
  file->kind = &kind;
  if (file->toStdout()) ReserveStdout();
  state.files.push_back(std::move(file));
  state.version = version;
  KeepMessageLog();
  SetClosingStep(WriteAccountFiles);
}

bool AccountFileWanted(uint8_t option) { return FileFor(option) != nullptr; }

bool AnyAccountFileWanted() { return !accountFiles.get().files.empty(); }

void CheckAccountFile(uint8_t option) {
  AccountFile* file = FileFor(option);
  if (file == nullptr || file->toStdout()) return;
  file->refused = true;
  IOAbort(UnfitCode(*file), file->name());
  Text refusal = ExistsText(*file);
  if (refusal.empty()) refusal = ClashText(*file);
  if (!refusal.empty()) {
    // Another account file of the same name is not written either.
    for (const auto& other : accountFiles.get().files) {
      if (!other->toStdout() && SameName(platform::NativePath(file->name()), other->name())) other->refused = true;
    }
    AbortRun(refusal);
  }
  // Created now, as the include file is: a name that cannot take a file (no
  // such directory) is refused before anything is compared.
  IOAbort(file->file.create(platform::NativePath(file->name())), file->name());
  file->refused = false;
  file->checked = true;
}

}  // namespace report
