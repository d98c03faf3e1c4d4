/*
 * Works out where the comparison of each file starts, seeks there and sets the bytes that remain.
 * The helpers pass their result through the global StartPosition, which is overwritten for every
 * file and afterwards holds that of the last one. GOTO and END replace the entry point altogether;
 * without them the entry for the file kind comes first, then a changed IP, then the macro, each
 * building on the position before it.
 */
#include "exe/VNXStart.h"

#include "core/VNXGlob.h"
#include "exe/VNXMacro.h"
#include "exe/XEXE.h"
#include "files/VNXFile.h"
#include "output/VNXOut.h"

int32_t StartPosition = 0;

namespace {

void DosEntry(uint8_t n) {
  TVNXFile& file = FileRecord(n);
  StartPosition = ExeEntry(file.MZHeader);
  ShowExtended(cat("original CS:IP = ", SegOfsText(ExeCS(file.MZHeader), ExeIP(file.MZHeader)), " \xF0 ",
                   FilePositionText(n, StartPosition)));
}

void PortableEntry(uint8_t n) {
  TVNXFile& file = FileRecord(n);
  int32_t rva = 0;
  // Fills both the file position and the RVA; the check at the end uses the file position.
  GetPEEntry(n, StartPosition, rva);
  ++PETableCount;
  FileMessage(n, cat("Entrypoint = ", FilePositionText(n, StartPosition), "; RVA = ", FilePositionText(n, rva)));
  file.CurrentRVA = rva;
  if (file.Size < StartPosition) AbortRun(cat("PE entrypoint exceeds filesize of ", file.Name));
}

void NewEntry(uint8_t n) {
  TVNXFile& file = FileRecord(n);
  if ((file.NEHeader[0x0D] & 0x08) != 0) {
    ShowExtended("is a self-loading NE EXE - starting at CS:IP = 0001h:0000h");
  }
  StartPosition = file.neEntryOffset();
  // The negative values are the error codes of NE_Segment_Handler::entryOffset, so they must be
  // tested before the number is used as a position.
  if (StartPosition == -2) AbortRun(cat(file.Name, ": CS is greater than the segment count."));
  if (StartPosition == -3) AbortRun(cat(file.Name, ": segment itself is empty"));
  // Unlike the PE and LE cases, an entry beyond the file does not abort: the comparison starts at
  // the NE header instead.
  if (StartPosition > file.Size) {
    ShowLine(cat(file.Name, ": entrypoint is out of filebounds; defaulting"));
    StartPosition = file.NEHeaderOffset;
  }
}

void LinearEntry(uint8_t n) {
  TVNXFile& file = FileRecord(n);
  StartPosition = file.leEntryOffset();
  FileMessage(n, cat("Entrypoint = ", FilePositionText(n, StartPosition)));
  if (file.Size < StartPosition) AbortRun(cat("LE entrypoint exceeds filesize of ", file.Name));
}

void ChangeComIP(uint8_t n) {
  TVNXFile& file = FileRecord(n);
  // The IP value serves directly as the file position. SETIP and ADDIP give the same result here,
  // since KindEntry has set the position to 0.
  StartPosition = IPValue;
  if (file.Size < StartPosition) {
    AbortRun(cat("The new IP of ", IntToText(IPValue), " exceeds the filesize of ", file.Name));
  }
  ShowExtended(cat("Start IP = ", FilePositionText(n, StartPosition)));
}

void ChangeDosIP(uint8_t n) {
  TVNXFile& file = FileRecord(n);
  uint16_t newIP = 0;
  if (IsOn(idSETIP)) {
    newIP = static_cast<uint16_t>(IPValue);
    FileMessage(n, cat("setting IP to ", IntToText(IPValue)));
  } else {
    // The sum is checked in 32 bits before it is narrowed: 65000 + 1000 aborts instead of wrapping
    // to 464.
    int32_t sum = wrapAdd(ExeIP(file.MZHeader), IPValue);
    if (sum > 65535) AbortRun(cat("The new IP of ", file.Name, " exceeds the maximum of 65535."));
    if (sum < 0) AbortRun(cat("The new IP of ", file.Name, " exceeds the minimum of 0."));
    newIP = static_cast<uint16_t>(sum);
    ShowExtended(cat("adding ", IntToText(IPValue), " to IP"));
  }
  // The position is computed anew from the header's CS and the new IP, replacing the one DosEntry
  // stored.
  StartPosition = ExeEntryWithIP(file.MZHeader, newIP);
  ShowExtended(cat("starting at ", FilePositionText(n, StartPosition)));
}

void ChangeIP(uint8_t n) {
  switch (FileKind) {
    case fkNormal:
      ChangeComIP(n);
      break;
    case fkDosExe:
      ChangeDosIP(n);
      break;
    default:
      AbortRun(cat("Cannot change the IP for ", FileRecord(n).Name, ". It's no COM or DOS EXE."));
  }
}

void KindEntry(uint8_t n) {
  switch (FileKind) {
    case fkNormal:
      StartPosition = 0;
      break;
    case fkDosExe:
      DosEntry(n);
      break;
    case fkPortable:
      PortableEntry(n);
      break;
    case fkNew:
      NewEntry(n);
      break;
    case fkLinear:
      LinearEntry(n);
      break;
  }
}

void DetermineStartPosition(uint8_t n) {
  TVNXFile& file = FileRecord(n);
  FileMessage(n, "");
  IndentIn();
  if (IsOn(idGOTO)) {
    StartPosition = GotoPosition;
    file.checkPosition(StartPosition, cat("Invalid value for option ", Keyword(idGOTO)));
    ShowExtended(cat("going to ", FilePositionText(n, StartPosition)));
  }
  if (IsOn(idEND)) {
    // A distance of 16 in a file of 1000 bytes gives 984. When GOTO is on as well, this replaces
    // its position, though that one has been checked too.
    StartPosition = wrapSub(file.Size, EndDistance);
    file.checkPosition(StartPosition, cat("Invalid value for option ", Keyword(idEND)));
    ShowExtended(cat("going to EOF - ", IntToText(EndDistance), " bytes = ", FilePositionText(n, StartPosition)));
  }
  if (!IsOn(idGOTO) && !IsOn(idEND)) {
    KindEntry(n);
    if (IsOn(idSETIP) || IsOn(idADDIP)) ChangeIP(n);
    // Must follow ChangeIP, so that the macro is evaluated from the changed entry.
    if (IsOn(idMACRO)) StartPosition = EvaluateMacro(n, StartPosition);
  }
  ShowExtended(cat("start comparing at ", FilePositionText(n, StartPosition)));
  SeekFile(n, StartPosition);
  // Needs the final position, so it comes after every option has been applied.
  file.RemainingBytes = wrapSub(file.Size, StartPosition);
  IndentOut();
  ShowExtended(Separator());
}

}  // namespace

void DetermineStartPositions() {
  for (uint8_t n = 1; n <= FileCount; ++n) DetermineStartPosition(n);
}
