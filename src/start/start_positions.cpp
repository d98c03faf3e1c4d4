/*
 * Gives each file its StartPosition, from GOTO or END if one is on, else from the entry point of
 * the run's kind, then changed by the IP options and the macro. It relies on the file kind and
 * headers being known already. A position that cannot be used mostly ends the run. For a
 * comparison the file is also positioned there and its remaining bytes are counted.
 */
#include "start/start_positions.h"

#include "files/compared_file.h"
#include "files/file_table.h"
#include "formats/mz_header.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/messages.h"
#include "start/macro.h"

namespace {

void DosEntry(uint8_t n) {
  ComparedFile& file = FileRecord(n);
  file.StartPosition = ExeEntry(file.MZHeader);
  ShowExtended(cat("original CS:IP = ", SegOfsText(ExeCS(file.MZHeader), ExeIP(file.MZHeader)), " \xF0 ",
                   FilePositionText(n, file.StartPosition)));
}

void PortableEntry(uint8_t n) {
  ComparedFile& file = FileRecord(n);
  int32_t rva = 0;
  file.readPeEntry(file.StartPosition, rva);
  ++Files().PETableCount;
  FileMessage(n, cat("Entrypoint = ", FilePositionText(n, file.StartPosition), "; RVA = ", FilePositionText(n, rva)));
  // The macro followers go on from this RVA, so it has to be stored before EvaluateMacro runs.
  file.CurrentRVA = rva;
  if (file.Size < file.StartPosition) AbortRun(cat("PE entrypoint exceeds filesize of ", ShownName(file.Name)));
}

void NewEntry(uint8_t n) {
  ComparedFile& file = FileRecord(n);
  // The bit decides only about the message; the position comes from neEntryOffset either way.
  if ((file.NEHeader[0x0D] & 0x08) != 0) {
    ShowExtended("is a self-loading NE EXE - starting at CS:IP = 0001h:0000h");
  }
  file.StartPosition = file.neEntryOffset();
  // -2 and -3 are error results and not positions, so they are sorted out before the value is
  // used.
  if (file.StartPosition == -2) AbortRun(cat(ShownName(file.Name), ": CS is greater than the segment count."));
  if (file.StartPosition == -3) AbortRun(cat(ShownName(file.Name), ": segment itself is empty"));
  // Unlike the PE and LE entries, one beyond the file does not end the run but falls back to the
  // NE header.
  if (file.StartPosition > file.Size) {
    ShowLine(cat(ShownName(file.Name), ": entrypoint is out of filebounds; defaulting"));
    file.StartPosition = file.NEHeaderOffset;
  }
}

void LinearEntry(uint8_t n) {
  ComparedFile& file = FileRecord(n);
  file.StartPosition = file.leEntryOffset();
  FileMessage(n, cat("Entrypoint = ", FilePositionText(n, file.StartPosition)));
  if (file.Size < file.StartPosition) AbortRun(cat("LE entrypoint exceeds filesize of ", ShownName(file.Name)));
}

void ChangeComIP(uint8_t n) {
  ComparedFile& file = FileRecord(n);
  // Serves both IP options: a COM file's entry is position 0, so setting the value and adding it
  // give the same start.
  file.StartPosition = RunSettings().IPValue;
  if (file.Size < file.StartPosition) {
    AbortRun(
        cat("The new IP of ", IntToText(RunSettings().IPValue), " exceeds the filesize of ", ShownName(file.Name)));
  }
  ShowExtended(cat("Start IP = ", FilePositionText(n, file.StartPosition)));
}

void ChangeDosIP(uint8_t n) {
  ComparedFile& file = FileRecord(n);
  uint16_t newIP = 0;
  // SETIP wins if both options are on.
  if (IsOn(idSETIP)) {
    newIP = static_cast<uint16_t>(RunSettings().IPValue);
    FileMessage(n, cat("setting IP to ", IntToText(RunSettings().IPValue)));
  } else {
    // Summed in 32 bits so that leaving the 16-bit range shows: FFF0h + 20h is 65552 and ends the
    // run, where a 16-bit sum would wrap to 10h.
    int32_t sum = wrapAdd(ExeIP(file.MZHeader), RunSettings().IPValue);
    if (sum > 65535) AbortRun(cat("The new IP of ", ShownName(file.Name), " exceeds the maximum of 65535."));
    if (sum < 0) AbortRun(cat("The new IP of ", ShownName(file.Name), " exceeds the minimum of 0."));
    newIP = static_cast<uint16_t>(sum);
    ShowExtended(cat("adding ", IntToText(RunSettings().IPValue), " to IP"));
  }
  file.StartPosition = ExeEntryWithIP(file.MZHeader, newIP);
  ShowExtended(cat("starting at ", FilePositionText(n, file.StartPosition)));
}

void ChangeIP(uint8_t n) {
  switch (Files().Kind) {
    case FileKind::Normal:
      ChangeComIP(n);
      break;
    case FileKind::DosExe:
      ChangeDosIP(n);
      break;
    default:
      AbortRun(cat("Cannot change the IP for ", ShownName(FileRecord(n).Name), ". It's no COM or DOS EXE."));
  }
}

void KindEntry(uint8_t n) {
  switch (Files().Kind) {
    case FileKind::Normal:
      FileRecord(n).StartPosition = 0;
      break;
    case FileKind::DosExe:
      DosEntry(n);
      break;
    case FileKind::Portable:
      PortableEntry(n);
      break;
    case FileKind::NewExe:
      NewEntry(n);
      break;
    case FileKind::Linear:
      LinearEntry(n);
      break;
  }
}

void DetermineStartPosition(uint8_t n, StartUse use) {
  ComparedFile& file = FileRecord(n);
  FileMessage(n, "");
  IndentIn();
  if (IsOn(idGOTO)) {
    file.StartPosition = RunSettings().GotoPosition;
    file.checkPosition(file.StartPosition, cat("Invalid value for option ", Keyword(idGOTO)));
    ShowExtended(cat("going to ", FilePositionText(n, file.StartPosition)));
  }
  // Comes after GOTO, so END decides the start when both are on.
  if (IsOn(idEND)) {
    file.StartPosition = wrapSub(file.Size, RunSettings().EndDistance);
    file.checkPosition(file.StartPosition, cat("Invalid value for option ", Keyword(idEND)));
    ShowExtended(cat("going to EOF - ", IntToText(RunSettings().EndDistance), " bytes = ", FilePositionText(n, file.StartPosition)));
  }
  // GOTO or END leaves out the entry point, and with it the IP options and the macro.
  if (!IsOn(idGOTO) && !IsOn(idEND)) {
    KindEntry(n);
    // Saved before the IP options and the macro move the start, so EntryPosition keeps the entry
    // the headers give.
    file.EntryPosition = file.StartPosition;
    file.EntryTaken = true;
    if (IsOn(idSETIP) || IsOn(idADDIP)) ChangeIP(n);
    // After the IP change, so the macro begins at the changed entry.
    if (IsOn(idMACRO)) file.StartPosition = EvaluateMacro(n, file.StartPosition);
  }
  ShowExtended(cat("start comparing at ", FilePositionText(n, file.StartPosition)));
  // A search skips this part, so a start outside the file does not end the run at the seek.
  if (use == StartUse::Compare) {
    SeekFile(n, file.StartPosition);
    file.StartTaken = true;
    file.RemainingBytes = wrapSub(file.Size, file.StartPosition);
  }
  IndentOut();
  ShowExtended(Separator());
}

}  // namespace

void DetermineStartPositions(StartUse use) {
  for (uint8_t n = 1; n <= Files().Count; ++n) DetermineStartPosition(n, use);
}
