#include "app/run.h"

#include <vector>

#include "compare/clean_set.h"
#include "compare/comparison.h"
#include "compare/macro_search.h"
#include "decode/decoder.h"
#include "files/compared_file.h"
#include "files/file_table.h"
#include "files/masks.h"
#include "options/command_line.h"
#include "options/config_file.h"
#include "options/evaluate.h"
#include "options/help.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/interruption.h"
#include "output/messages.h"
#include "platform/platform.h"
#include "report/json_file.h"
#include "report/page_file.h"
#include "report/run_account.h"
#include "signature/pascal_include.h"
#include "signature/rule_files.h"
#include "start/file_kinds.h"
#include "start/start_positions.h"
#include "support/run_end.h"
#include "support/run_state.h"

const char* const VersionText = "3.49rmx ";

namespace {

// The id of the shutdown in the end-of-run chain while it is there.
struct ShutdownState {
  EndStepId step = 0;
};

RunScoped<ShutdownState> shutdownState;

// What --version answers: the program's version and what decodes instructions in this build.
Text VersionLine() {
  Text decoder = decode::DecoderName();
  return cat("Varnoxel ", TrimText(VersionText), ", ",
             decoder.empty() ? Text("no instruction decoder") : cat("instructions decoded by ", decoder));
}

// "--help" and "--version": the answer on standard output, and the run ends.
void AnswerStandaloneRequest() {
  switch (RequestedAlone()) {
    case StandaloneRequest::None:
      return;
    case StandaloneRequest::Help:
      WriteHelpScreens();
      break;
    case StandaloneRequest::Version:
      OutWrite(cat(VersionLine(), "\r\n"));
      break;
  }
  EndRun(0);
}

// The report file must be no file that the run reads or writes otherwise:
// checked before anything goes into it, however far the run got (a file a
// mask names may not be open yet when the run ends).
void CheckReportFile() {
  platform::FileHandle out = OutFileHandle();
  if (out == platform::NoHandle) return;
  auto refuse = [](const char* what) {
    RefuseReportFile(cat("The output file ", ShownName(OutFileName()), what));
  };
  for (uint8_t n = 1; n <= Files().Count; ++n) {
    if (FileRecord(n).isOpen() && platform::SameFile(out, FileRecord(n).stream)) refuse(" is one of the compared files.");
  }
  for (const std::string& path : NamedFilePaths()) {
    if (platform::IsSameFile(path, out)) refuse(" is one of the compared files.");
  }
  const Settings& settings = RunSettings();
  auto names = [&](const Text& written) { return platform::IsSameFile(platform::NativePath(written), out); };
  // Every run that asked for one writes the JSON report, the help's too.
  if (JsonReportWanted() && settings.JsonFileName != "-" && names(settings.JsonFileName)) refuse(" is the JSON file.");
  if (PageWanted() && names(settings.PageFileName)) refuse(" is the page file.");
  // A run without masks only shows the help: it writes no signature file.
  if (MaskCount() == 0) return;
  if (!IsOn(idNOPAS) && names(settings.PascalFileName)) refuse(" is the Pascal file.");
  if (IsOn(idYARA) && names(settings.YaraFileName)) refuse(" is the YARA file.");
  if (IsOn(idCLAM) && names(settings.ClamFileName)) refuse(" is the ClamAV file.");
}

// Every file the run writes has a name of its own: two that reach one file
// would overwrite each other while the run reports both as written. The
// report file, the JSON report and the page are checked against the others on their own.
void CheckWrittenNames() {
  if (MaskCount() == 0) return;
  struct Written {
    const char* what;
    const Text* name;
  };
  const Settings& settings = RunSettings();
  std::vector<Written> written;
  if (!IsOn(idNOPAS)) written.push_back({"Pascal", &settings.PascalFileName});
  if (IsOn(idYARA)) written.push_back({"YARA", &settings.YaraFileName});
  if (IsOn(idCLAM)) written.push_back({"ClamAV", &settings.ClamFileName});
  for (size_t i = 0; i < written.size(); ++i) {
    for (size_t j = i + 1; j < written.size(); ++j) {
      if (platform::SameWrittenFile(platform::NativePath(*written[i].name), platform::NativePath(*written[j].name))) {
        AbortRun(cat("The ", written[i].what, " file ", ShownName(*written[i].name), " is also the ", written[j].what,
                     " file."));
      }
    }
  }
}

// The help file is named at the prompt, after the report file was closed.
void CheckHelpFile(const Text& name) {
  std::string path = platform::NativePath(name);
  for (uint8_t n = 1; n <= Files().OpenCount; ++n) {
    if (platform::IsSameFile(path, FileRecord(n).stream)) {
      AbortRun(cat("The help file ", ShownName(name), " is one of the compared files."));
    }
  }
  if (IsOn(idOUT) && platform::SameFileNames(path, platform::NativePath(OptionText(Keyword(idOUT))))) {
    AbortRun(cat("The output file ", ShownName(OptionText(Keyword(idOUT))), " is the help file."));
  }
  const Text& json = RunSettings().JsonFileName;
  if (JsonReportWanted() && json != "-" && platform::SameWrittenFile(path, platform::NativePath(json))) {
    AbortRun(cat("The help file ", ShownName(name), " is also the JSON file."));
  }
  const Text& page = RunSettings().PageFileName;
  if (PageWanted() && platform::SameWrittenFile(path, platform::NativePath(page))) {
    AbortRun(cat("The help file ", ShownName(name), " is also the page file."));
  }
}

// MACRO?: the start without a macro, the search from there, and the start
// again as if the macro found had been typed (or none, when none helps).
void FindMacro() {
  SetSwitch(idMACRO, false);
  DetermineStartPositions(StartUse::Search);
  MacroSearchResult found = SearchMacro();
  Files().PETableCount = 0;
  RunSettings().MacroText = found.text;
  SetSwitch(idMACRO, !found.text.empty());
}

void CloseComparedFiles() {
  for (uint8_t i = 1; i <= Files().OpenCount; ++i) {
    ComparedFile& file = FileRecord(i);
    if (Files().Kind == FileKind::Portable && i <= Files().PETableCount) file.releasePeSections();
    file.close();
  }
  Files().OpenCount = 0;
}

// A run whose report is lost or that was interrupted keeps no file it would
// have written: no include file, no rule file.
void DropWrittenFiles() {
  CloseComparedFiles();
  DiscardPascal();
}

void MainRoutine() {
  OpenHandle("", true);
  SetReportFileCheck(CheckReportFile);
  shutdownState.get().step = RegisterEndStep(Shutdown);
  AnswerStandaloneRequest();
  SetSwitches();
  TakeJsonReport(TrimText(VersionText));
  TakePage(TrimText(VersionText));
  EvaluateOptions();
  if (!IsOn(idNOCFG)) {
    ReadConfigFile();
  } else if (NativeText()) {
    ShowExtended("No configuration file read (/NOCFG)");
  }
  ApplySwitchOffs();
  if (!IsOn(idNOHEAD)) ShowBanner();
  if (IsOn(idEXT)) EchoCommandLine();
  ExpandMasks();
  ReleaseOutput();
  CheckJsonFile();
  CheckPageFile();
  CheckWrittenNames();
  if (Files().Count == 0 && MaskCount() > 0) AbortRun("Filemask(s) matched no files.");
  if (Files().Count == 0 || IsOn(idHELP) || HelpRequested()) InteractiveHelp(CheckHelpFile);
  Files().Kind = FileKind::Normal;
  ClassifyFiles();
  PrepareCleanSet();
  if (MacroSearchWanted()) FindMacro();
  DetermineStartPositions();
  CheckRuleFiles();
  OpenPascal();
  AnnounceTotal();
  CompareFiles();
  ShowExtended("all done");
  Shutdown();
  EndDeferredFailure();
}

}  // namespace

void ShowBanner() {
  ShowLine(Separator());
  ShowLine(cat("\xC4\xC4\xC4 Varnoxel ", VersionText, "- byte signatures of executable files"));
  ShowLine("Compares files from their entry points and lists the bytes they share");
  ShowLine(Separator());
}

void Shutdown() {
  // Out of the end-of-run chain first: should a step below end the run (a
  // failed write of the include file), the chain must not run it again.
  EndStepId& step = shutdownState.get().step;
  if (step != 0) UnregisterEndStep(step);
  step = 0;
  // Nothing more is said after an interrupt.
  if (InterruptPending()) {
    DropWrittenFiles();
    EndIfInterrupted();
  }
  if (Files().Count > 1) ShowExtended(cat("Found ", IntToText(Counts().EqualCount), " equal bytes"));
  if (Files().OpenCount > 0) {
    // Cut short by an interrupt, which then ends the run below.
    if (JsonReportWanted() || PageWanted()) report::TakeFileDigests();
    ShowExtended(cat("Closing ", IntToText(Files().OpenCount), " file(s)"));
    // The report reaches standard output before any written file takes its
    // name: a run whose report is lost (a closed pipe) keeps none, as an
    // interrupted one.
    if (StdoutLost() || InterruptPending()) {
      DropWrittenFiles();
      EndIfInterrupted();
      EndRun(101);
    }
    CloseComparedFiles();
    if (PascalInclude().Open) {
      if (PascalEmpty() || Counts().FirstEqualOffset == -1 || Counts().FirstEqualOffset > RunSettings().PascalLimit) {
        DeletePascal();
      } else {
        ClosePascal();
      }
    }
    WriteRuleFiles();
  }
}

int RunVarnoxel(const std::vector<std::string>& arguments) {
  StartFreshRun();
  InitCmdLine(arguments);
  int exitCode = 0;
  try {
    MainRoutine();
  } catch (const RunEnded& ended) {
    exitCode = ended.exitCode;
  }
  exitCode = RunEndSteps(exitCode);
  FlushOut();
  return exitCode;
}
