#include "app/VNXComp.h"

#include <array>
#include <cstring>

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

const char ColumnDivider = '\xB3';

// The listing is written a line at a time from pieces that depend only on the
// byte value, prepared once per comparison, so that no position allocates.
struct ListingPieces {
  std::array<Text, 256> equalTail;  // " VVV XXh c" with the opcode column and CR LF
  std::array<Text, 256> valueCell;  // " VVV XXh " and the divider
};

ListingPieces pieces;

void PrepareListingPieces() {
  for (int v = 0; v < 256; ++v) {
    auto value = static_cast<uint8_t>(v);
    Text tail = cat(IntToTextW(value, 3), " ", HexByte(value), "h ");
    tail += value < 0x20 ? ' ' : static_cast<char>(value);
    if (!IsOn(idNODIS)) tail += OpcodeColumn(value);
    pieces.equalTail[value] = tail + "\r\n";
    pieces.valueCell[value] = cat(" ", IntToTextW(value, 3), " ", HexByte(value), "h ", Text(1, ColumnDivider));
  }
}

// The offset columns: the offset right-aligned in five, " (", eight hex digits, ") ".
size_t PutOffsetColumns(char* at, int32_t offset) {
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  size_t length = 0;
  if (offset >= 0 && offset < 100000) {
    char digits[5] = {' ', ' ', ' ', ' ', '0'};
    int32_t rest = offset;
    for (int i = 4; i >= 0 && rest > 0; --i, rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
    std::memcpy(at, digits, 5);
    length = 5;
  } else {
    Text wide = IntToTextW(offset, 5);
    std::memcpy(at, wide.data(), wide.size());
    length = wide.size();
  }
  std::memcpy(at + length, " (", 2);
  length += 2;
  auto bits = static_cast<uint32_t>(offset);
  for (int i = 7; i >= 0; --i, bits >>= 4) at[length + static_cast<size_t>(i)] = hexDigits[bits & 0x0F];
  length += 8;
  std::memcpy(at + length, ") ", 2);
  return length + 2;
}

// The current byte of every file, taken from the loaded blocks.
struct Position {
  std::array<const uint8_t*, MaxFiles> block{};
  int32_t k = 0;  // 0-based position in the block
  uint8_t byte(uint8_t file) const { return block[file - 1][k]; }
  uint8_t bit(uint8_t file, uint8_t b) const { return static_cast<uint8_t>((byte(file) >> b) & 1); }
};

void ShowEqualByte(uint8_t value, int32_t offset) {
  if (!IsOn(idNOCON)) {
    if (IsOn(idBIN)) {
      char raw = static_cast<char>(value);
      OutWrite(std::string_view(&raw, 1));
    } else {
      char line[64];
      size_t length = PutOffsetColumns(line, offset);
      const Text& tail = pieces.equalTail[value];
      Text whole(line, length);
      whole += tail;
      OutWrite(whole);
    }
  }
  if (!IsOn(idNOPAS) && !IsOn(idBIN)) WritePascalByte(value);
}

void ShowByteDifference(const Position& at, int32_t offset) {
  if (IsOn(idNOCON)) return;
  char line[32 + 10 * MaxFiles + 16];
  size_t length = PutOffsetColumns(line, offset);
  line[length++] = ColumnDivider;
  for (uint8_t i = 1; i <= FileCount; ++i) {
    const Text& cell = pieces.valueCell[at.byte(i)];
    std::memcpy(line + length, cell.data(), cell.size());
    length += cell.size();
  }
  if (IsOn(idFILL) && PositionEqual) {
    std::memcpy(line + length, " (equal)", 8);
    length += 8;
  }
  line[length++] = '\r';
  line[length++] = '\n';
  OutWrite(std::string_view(line, length));
}

void ShowEqualBit(uint8_t value, int32_t offset, uint8_t bit) {
  if (IsOn(idNOCON)) return;
  char columns[32];
  size_t length = PutOffsetColumns(columns, offset);
  ShowLine(cat(std::string_view(columns, length), "bit ", IntToText(bit), " ", IntToText(value)));
}

void ShowBitDifference(const Position& at, int32_t offset, uint8_t bit) {
  if (IsOn(idNOCON)) return;
  char columns[32];
  size_t length = PutOffsetColumns(columns, offset);
  Text line = cat(std::string_view(columns, length), HexByte(bit), " ", Text(1, ColumnDivider));
  for (uint8_t i = 1; i <= FileCount; ++i) line += cat(" ", IntToText(at.bit(i, bit)), " ", Text(1, ColumnDivider));
  if (IsOn(idFILL) && PositionEqual) line += " (equal)";
  OutWrite(line + "\r\n");
}

bool IsHit() { return PositionEqual != IsOn(idDIFF); }

void CompareByte(const Position& at, int32_t offset) {
  PositionEqual = true;
  for (uint8_t i = 1; i < FileCount; ++i) {
    if (at.byte(i) != at.byte(i + 1)) {
      PositionEqual = false;
      break;
    }
  }
  if (IsHit()) ++HitCount;
  if (PositionEqual && !IsOn(idDIFF)) {
    if (EqualCount == 0) FirstEqualOffset = offset;
    ++EqualCount;
    ShowEqualByte(at.byte(1), offset);
    return;
  }
  if (PositionEqual && IsOn(idDIFF) && !IsOn(idFILL)) return;
  ++MismatchCount;
  if (IsOn(idDIFF)) {
    ShowByteDifference(at, offset);
  } else if (!IsOn(idNOPAS)) {
    WritePascalByte(MagicNumber);
  }
}

void CompareBits(const Position& at, int32_t offset) {
  for (uint8_t bit = 0; bit < 8; ++bit) {
    PositionEqual = true;
    for (uint8_t i = 1; i < FileCount; ++i) {
      if (at.bit(i, bit) != at.bit(i + 1, bit)) PositionEqual = false;
    }
    if (IsHit()) ++HitCount;
    if (PositionEqual && !IsOn(idDIFF)) {
      if (BitEqualCount == 0) FirstEqualOffset = offset;
      ++BitEqualCount;
      ShowEqualBit(at.bit(1, bit), offset, bit);
      continue;
    }
    if (PositionEqual && IsOn(idDIFF) && !IsOn(idFILL)) continue;
    if (IsOn(idDIFF)) ShowBitDifference(at, offset, bit);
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

// In difference mode without FILL an agreeing position lists nothing and
// changes no count, so a run of them can be passed over whole.
bool AgreeingRunsAreSilent() {
  return IsOn(idDIFF) && !IsOn(idFILL) && !IsOn(idBIT) && !(PascalFull() && IsOn(idNOCON));
}

// The number of positions from k on, up to end, where every file agrees.
int32_t AgreeingRun(const Position& at, int32_t end) {
  int32_t run = end - at.k;
  for (uint8_t i = 2; i <= FileCount && run > 0; ++i) {
    const uint8_t* first = at.block[0] + at.k;
    const uint8_t* other = at.block[i - 1] + at.k;
    int32_t same = 0;
    while (same + 8 <= run) {
      uint64_t a, b;
      std::memcpy(&a, first + same, 8);
      std::memcpy(&b, other + same, 8);
      if (a != b) break;
      same += 8;
    }
    while (same < run && first[same] == other[same]) ++same;
    run = same;
  }
  return run;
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

// The end of the agreeing run that may be passed over from position k: a stop
// after a byte count must see its own position.
int32_t SkipLimit() {
  int32_t limit = ChunkBytes;
  if (IsOn(idSTOPB)) {
    int32_t stopK = wrapSub(wrapSub(StopBytes, 1), ChunkBase);
    if (stopK >= 0 && stopK < limit) limit = stopK;
  }
  return limit;
}

// Compares the positions of the loaded block; true when a stop test ended the comparison.
bool CompareBlock() {
  Position at;
  for (uint8_t i = 1; i <= FileCount; ++i) at.block[i - 1] = FileRecord(i).Buffer.Data;
  bool skipAgreeing = AgreeingRunsAreSilent();
  int32_t skipLimit = SkipLimit();
  bool stopped = false;
  while (at.k < ChunkBytes && !stopped) {
    if (skipAgreeing && at.k < skipLimit) {
      at.k += AgreeingRun(at, skipLimit);
      if (at.k >= ChunkBytes) break;
    }
    int32_t offset = wrapAdd(ChunkBase, at.k);
    if (IsOn(idBIT)) {
      CompareBits(at, offset);
    } else {
      CompareByte(at, offset);
    }
    stopped = StopAfter(offset);
    ++at.k;
  }
  for (uint8_t i = 1; i <= FileCount; ++i) FileRecord(i).Buffer.Index = at.k;
  return stopped;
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
  PrepareListingPieces();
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
