#include "app/VNXComp.h"

#include "core/VNXGlob.h"
#include "core/XGlobal.h"
#include "files/VNXFile.h"
#include "output/VNXDis.h"
#include "output/VNXOut.h"
#include "output/VNXRes.h"
#include "output/XWrite.h"

int32_t TotalBytes = 0;
int32_t EqualCount = 0;
int32_t MismatchCount = 0;
int32_t HitCount = 0;
int32_t BitEqualCount = 0;
int32_t FirstEqualOffset = -1;

namespace {

int32_t ChunkBase = 0;
int32_t ChunkBytes = 0;
bool PositionEqual = false;

const Text ColumnDivider = "\xB3";

Text OffsetColumns(int32_t offset) {
  return cat(IntToTextW(offset, 5), " (", HexLong(static_cast<uint32_t>(offset)), ") ");
}

void ShowEqualByte(uint8_t value, int32_t offset) {
  if (!IsOn(idNOCON)) {
    if (IsOn(idBIN)) {
      OutWrite(Text(1, static_cast<char>(value)));
    } else {
      OutWrite(cat(OffsetColumns(offset), IntToTextW(value, 3), " ", HexByte(value), "h "));
      OutWrite(Text(1, value < 0x20 ? ' ' : static_cast<char>(value)));
      if (!IsOn(idNODIS)) ShowOpcode(value);
      ShowNewLine();
    }
  }
  if (!IsOn(idNOPAS) && !IsOn(idBIN)) WritePascalByte(value);
}

void ShowByteDifference(int32_t offset) {
  if (IsOn(idNOCON)) return;
  OutWrite(cat(OffsetColumns(offset), ColumnDivider));
  for (uint8_t i = 1; i <= FileCount; ++i) {
    uint8_t value = CurrentByte(FileRecord(i));
    OutWrite(cat(" ", IntToTextW(value, 3), " ", HexByte(value), "h ", ColumnDivider));
  }
  if (IsOn(idFILL) && PositionEqual) OutWrite(" (equal)");
  ShowNewLine();
}

void ShowEqualBit(uint8_t value, int32_t offset, uint8_t bit) {
  if (IsOn(idNOCON)) return;
  ShowLine(cat(OffsetColumns(offset), "bit ", IntToText(bit), " ", IntToText(value)));
}

void ShowBitDifference(int32_t offset, uint8_t bit) {
  if (IsOn(idNOCON)) return;
  OutWrite(cat(OffsetColumns(offset), HexByte(bit), " ", ColumnDivider));
  for (uint8_t i = 1; i <= FileCount; ++i) {
    OutWrite(cat(" ", IntToText(CurrentBit(FileRecord(i), bit)), " ", ColumnDivider));
  }
  if (IsOn(idFILL) && PositionEqual) OutWrite(" (equal)");
  ShowNewLine();
}

bool IsHit() { return PositionEqual != IsOn(idDIFF); }

void CompareByte(int32_t offset) {
  PositionEqual = true;
  for (uint8_t i = 1; i < FileCount; ++i) {
    if (CurrentByte(FileRecord(i)) != CurrentByte(FileRecord(i + 1))) PositionEqual = false;
  }
  if (IsHit()) ++HitCount;
  if (PositionEqual && !IsOn(idDIFF)) {
    if (EqualCount == 0) FirstEqualOffset = offset;
    ++EqualCount;
    ShowEqualByte(CurrentByte(FileRecord(1)), offset);
    return;
  }
  if (PositionEqual && IsOn(idDIFF) && !IsOn(idFILL)) return;
  ++MismatchCount;
  if (IsOn(idDIFF)) {
    ShowByteDifference(offset);
  } else if (!IsOn(idNOPAS)) {
    WritePascalByte(MagicNumber);
  }
}

void CompareBits(int32_t offset) {
  for (uint8_t bit = 0; bit < 8; ++bit) {
    PositionEqual = true;
    for (uint8_t i = 1; i < FileCount; ++i) {
      if (CurrentBit(FileRecord(i), bit) != CurrentBit(FileRecord(i + 1), bit)) PositionEqual = false;
    }
    if (IsHit()) ++HitCount;
    if (PositionEqual && !IsOn(idDIFF)) {
      if (BitEqualCount == 0) FirstEqualOffset = offset;
      ++BitEqualCount;
      ShowEqualBit(CurrentBit(FileRecord(1), bit), offset, bit);
      continue;
    }
    if (PositionEqual && IsOn(idDIFF) && !IsOn(idFILL)) continue;
    if (IsOn(idDIFF)) ShowBitDifference(offset, bit);
  }
  ShowLine(Separator());
}

// The stop tests after each position, in their order; true ends the comparison.
bool StopAfter(int32_t offset) {
  if (PascalFull() && IsOn(idNOCON)) return true;
  if (IsOn(idSTOPM) && HitCount >= StopMatches) {
    ShowExtended(cat("Stop comparing after match ", IntToText(StopMatches)));
    return true;
  }
  if (IsOn(idSTOPE) && MismatchCount >= StopErrors) {
    ShowExtended(cat("Stop comparing after mismatch byte ", IntToText(StopErrors)));
    return true;
  }
  if (IsOn(idSTOPB) && offset >= wrapSub(StopBytes, 1)) {
    ShowExtended(cat("Stop comparing after byte ", IntToText(StopBytes)));
    return true;
  }
  return false;
}

void LoadBlock() {
  ChunkBytes = MinInt(wrapSub(TotalBytes, ChunkBase), BlockSize);
  for (uint8_t i = 1; i <= FileCount; ++i) {
    TVNXFile& file = FileRecord(i);
    int32_t position = file.currentPosition();
    file.fillBuffer();
    ChunkBytes = MinInt(file.Buffer.Count, ChunkBytes);
    FileMessage(i, cat("read ", IntToText(file.Buffer.Count), " byte(s) at ", FilePositionText(i, position)));
  }
  ShowExtended(cat("Now comparing ", IntToText(ChunkBytes), " byte(s)"));
  ShowExtended(Separator());
}

bool LastBlock() {
  if (ChunkBase >= TotalBytes) return true;
  for (uint8_t i = 1; i <= FileCount; ++i) {
    if (FileRecord(i).Buffer.Count < BlockSize) return true;
  }
  for (uint8_t i = 1; i <= FileCount; ++i) {
    if (FileRecord(i).atEnd()) return true;
  }
  return false;
}

// Compares the positions of the loaded block; true when a stop test ended the comparison.
bool CompareBlock() {
  for (int32_t k = 0; k < ChunkBytes; ++k) {
    for (uint8_t i = 1; i <= FileCount; ++i) FileRecord(i).Buffer.bufAdvance();
    int32_t offset = wrapSub(wrapAdd(ChunkBase, BufferIndex(FileRecord(1))), 1);
    if (IsOn(idBIT)) {
      CompareBits(offset);
    } else {
      CompareByte(offset);
    }
    if (StopAfter(offset)) return true;
  }
  return false;
}

}  // namespace

void AnnounceTotal() {
  TotalBytes = FileRecord(1).RemainingBytes;
  for (uint8_t i = 2; i <= FileCount; ++i) TotalBytes = MinInt(TotalBytes, FileRecord(i).RemainingBytes);
  if (IsOn(idSTOPB)) TotalBytes = MinInt(TotalBytes, StopBytes);
  if (TotalBytes == 1) {
    ShowExtended("Comparing 1 byte total");
  } else {
    ShowExtended(cat("Comparing ", IntToText(TotalBytes), " bytes total"));
  }
}

void CompareFiles() {
  HitCount = EqualCount = MismatchCount = BitEqualCount = ChunkBase = 0;
  FirstEqualOffset = -1;
  for (;;) {
    LoadBlock();
    bool stopped = CompareBlock();
    FlushOut();
    FlushPascal();
    if (stopped) return;
    ChunkBase = wrapAdd(ChunkBase, ChunkBytes);
    if (LastBlock()) return;
  }
}

void ResetComparison() {
  TotalBytes = EqualCount = MismatchCount = HitCount = BitEqualCount = 0;
  FirstEqualOffset = -1;
  ChunkBase = ChunkBytes = 0;
  PositionEqual = false;
}
