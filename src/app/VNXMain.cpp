/*
 * Carries out one complete run and returns its exit code. RunVarnoxel resets the shared state, and
 * MainRoutine then goes from the options through masks, file kinds and start positions to the
 * comparison. An early end arrives as a RunEnded exception, after which the chain of end steps
 * still runs Shutdown.
 */
#include "app/VNXMain.h"

#include "app/VNXComp.h"
#include "app/VNXKind.h"
#include "core/VNXGlob.h"
#include "exe/VNXStart.h"
#include "files/VNXFile.h"
#include "files/VNXSearc.h"
#include "options/VNXCfg.h"
#include "options/VNXCmd.h"
#include "options/VNXHelp.h"
#include "options/XCmdLine.h"
#include "output/VNXOut.h"
#include "output/VNXRes.h"
#include "output/XWrite.h"
#include "support/XExit.h"

const char* const VersionText = "3.49rmx ";

namespace {

// Zero while Shutdown is not in the chain.
EndStepId shutdownStep = 0;

// Every run-wide state back to its value at program load, so that several runs
// can share one process.
void ResetRunState() {
  ResetEndSteps();
  ResetOutChannel();
  ResetMessages();
  ResetSettings();
  ResetPascal();
  ResetComparison();
  FileTable.reset();
  FileCount = 0;
  OpenCount = 0;
  FileKind = fkNormal;
  PETableCount = 0;
  shutdownStep = 0;
}

void MainRoutine() {
  OpenHandle("", true);
  AllocateFileTable();
  // Registered before the options are read, so that an abort in a later step still closes the
  // files.
  shutdownStep = RegisterEndStep(Shutdown);
  EqualCount = 0;
  SetSwitches();
  EvaluateOptions();
  if (!IsOn(idNOCFG)) ReadConfigFile();
  ApplySwitchOffs();
  if (!IsOn(idNOHEAD)) ShowBanner();
  if (IsOn(idEXT)) EchoCommandLine();
  ExpandMasks();
  // Masks without a match are an error, while a run without masks goes on to the help.
  if (FileCount == 0 && MaskCount() > 0) AbortRun("Filemask(s) matched no files.");
  if (FileCount == 0 || IsOn(idHELP) || HelpRequested()) InteractiveHelp();
  FileKind = fkNormal;
  ClassifyFiles();
  DetermineStartPositions();
  OpenPascal();
  AnnounceTotal();
  CompareFiles();
  ShowExtended("all done");
  Shutdown();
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
  if (shutdownStep != 0) UnregisterEndStep(shutdownStep);
  shutdownStep = 0;
  if (FileCount > 1) ShowExtended(cat("Found ", IntToText(EqualCount), " equal bytes"));
  if (OpenCount > 0) {
    ShowExtended(cat("Closing ", IntToText(OpenCount), " file(s)"));
    for (uint8_t i = 1; i <= OpenCount; ++i) {
      TVNXFile& file = FileRecord(i);
      // With three files open and a PETableCount of 1, only the first has its PEObjects released.
      if (FileKind == fkPortable && i <= PETableCount) file.PEObjects.done();
      file.close();
    }
    if (PascalOpen) {
      // With a PascalLimit of 100, a first match at offset 101 deletes the include file.
      if (PascalEmpty() || FirstEqualOffset == -1 || FirstEqualOffset > PascalLimit) {
        DeletePascal();
      } else {
        ClosePascal();
      }
    }
    OpenCount = 0;
  }
  ReleaseFileTable();
}

int RunVarnoxel(const std::vector<std::string>& arguments) {
  ResetRunState();
  InitCmdLine(arguments);
  int exitCode = 0;
  try {
    MainRoutine();
  } catch (const RunEnded& ended) {
    exitCode = ended.exitCode;
  }
  exitCode = RunEndSteps(exitCode);
  // Comes last because Shutdown, run as an end step, still writes messages.
  FlushOut();
  return exitCode;
}
