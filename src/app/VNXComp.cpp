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
  std::array<std::array<char, 10>, 256> valueCell;  // " VVV XXh " and the divider
};

ListingPieces pieces;

void PrepareListingPieces() {
  for (int v = 0; v < 256; ++v) {
    auto value = static_cast<uint8_t>(v);
    Text tail = cat(IntToTextW(value, 3), " ", HexByte(value), "h ");
    tail += value < 0x20 ? ' ' : static_cast<char>(value);
    if (!IsOn(idNODIS)) tail += OpcodeColumn(value);
    pieces.equalTail[value] = tail + "\r\n";
    Text cell = cat(" ", IntToTextW(value, 3), " ", HexByte(value), "h ", Text(1, ColumnDivider));
    std::memcpy(pieces.valueCell[value].data(), cell.data(), pieces.valueCell[value].size());
  }
}

// The offset columns: the offset right-aligned in five, " (", eight hex digits, ") ".
// Consecutive positions differ in their last digits only, so the text of the
// last offset is kept and counted up in place.
class OffsetColumns {
 public:
  std::string_view of(int32_t offset) {
    bool next = valid_ && offset == wrapAdd(last_, 1) && offset > 0;
    if (!next || !countUp()) format(offset);
    last_ = offset;
    valid_ = offset >= 0;
    return {text_, length_};
  }
  void forget() { valid_ = false; }

 private:
  void format(int32_t offset) {
    Text decimal = IntToTextW(offset, 5);
    std::memcpy(text_, decimal.data(), decimal.size());
    decimalEnd_ = decimal.size();
    decimalStart_ = decimal.find_first_not_of(' ');
    std::memcpy(text_ + decimalEnd_, " (", 2);
    Text hex = HexLong(static_cast<uint32_t>(offset));
    std::memcpy(text_ + decimalEnd_ + 2, hex.data(), 8);
    std::memcpy(text_ + decimalEnd_ + 10, ") ", 2);
    length_ = decimalEnd_ + 12;
  }

  // Adds one to both numbers; false when the decimal one needs a column more.
  bool countUp() {
    size_t at = decimalEnd_;
    while (at > decimalStart_ && text_[at - 1] == '9') text_[--at] = '0';
    if (at > decimalStart_) {
      ++text_[at - 1];
    } else if (decimalStart_ > 0) {
      text_[--decimalStart_] = '1';
    } else {
      return false;
    }
    for (size_t hex = decimalEnd_ + 9; hex >= decimalEnd_ + 2; --hex) {
      char& digit = text_[hex];
      if (digit == 'F') {
        digit = '0';
        continue;
      }
      digit = digit == '9' ? 'A' : static_cast<char>(digit + 1);
      break;
    }
    return true;
  }

  char text_[32] = {};
  size_t length_ = 0;
  size_t decimalStart_ = 0;
  size_t decimalEnd_ = 0;
  int32_t last_ = 0;
  bool valid_ = false;
};

OffsetColumns offsetColumns;

// Writes the offset columns; `at` must have room for 32 bytes.
size_t PutOffsetColumns(char* at, int32_t offset) {
  std::string_view columns = offsetColumns.of(offset);
  std::memcpy(at, columns.data(), 32);  // a fixed-size copy is cheaper than the exact one
  return columns.size();
}

// The current byte of every file, taken from the loaded blocks.
struct Position {
  std::array<const uint8_t*, MaxFiles> block{};
  int32_t k = 0;  // 0-based position in the block
  uint8_t byte(uint8_t file) const { return block[file - 1][k]; }
  uint8_t bit(uint8_t file, uint8_t b) const { return static_cast<uint8_t>((byte(file) >> b) & 1); }
};

// The listing line of an agreeing byte, without the include file.
void ListEqualByte(uint8_t value, int32_t offset) {
  if (IsOn(idBIN)) {
    char raw = static_cast<char>(value);
    OutWriteRaw(std::string_view(&raw, 1));
    return;
  }
  char line[256];
  size_t length = PutOffsetColumns(line, offset);
  const Text& tail = pieces.equalTail[value];
  std::memcpy(line + length, tail.data(), tail.size());
  OutWrite(std::string_view(line, length + tail.size()));
}

void ShowEqualByte(uint8_t value, int32_t offset) {
  if (!IsOn(idNOCON)) ListEqualByte(value, offset);
  if (!IsOn(idNOPAS) && !IsOn(idBIN)) WritePascalByte(value);
}

// Difference lines are collected and handed to the channel in larger pieces,
// unless the channel must pass on every line at once (a terminal). Nothing
// else is written while lines wait here: whoever writes next empties it first.
class DifferenceLines {
 public:
  // Lines left by a run that ended while writing them are not this run's.
  void begin() {
    batch_ = !OutFlushesEachLine();
    used_ = 0;
  }
  char* room() { return buffer_ + used_; }
  void commit(size_t length) {
    if (!batch_) {
      OutWrite(std::string_view(buffer_, length));
      return;
    }
    used_ += length;
    if (used_ > sizeof buffer_ - MaxLine) flush();
  }
  void flush() {
    if (used_ > 0) OutWrite(std::string_view(buffer_, used_));
    used_ = 0;
  }

 private:
  static constexpr size_t MaxLine = 32 + 10 * MaxFiles + 16 + 32;
  char buffer_[1 << 16];
  size_t used_ = 0;
  bool batch_ = false;
};

DifferenceLines differenceLines;

void ShowByteDifference(const Position& at, int32_t offset) {
  if (IsOn(idNOCON)) return;
  char* line = differenceLines.room();
  size_t length = PutOffsetColumns(line, offset);
  line[length++] = ColumnDivider;
  for (uint8_t i = 1; i <= FileCount; ++i) {
    std::memcpy(line + length, pieces.valueCell[at.byte(i)].data(), 10);
    length += 10;
  }
  if (IsOn(idFILL) && PositionEqual) {
    std::memcpy(line + length, " (equal)", 8);
    length += 8;
  }
  line[length++] = '\r';
  line[length++] = '\n';
  differenceLines.commit(length);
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
  auto stopWith = [](const Text& message) {
    differenceLines.flush();
    ShowExtended(message);
    return true;
  };
  if (PascalFull() && IsOn(idNOCON)) return true;
  if (IsOn(idSTOPM) && HitCount >= StopMatches) {
    return stopWith(cat("Stop comparing after match ", IntToText(StopMatches)));
  }
  if (IsOn(idSTOPE) && MismatchCount >= StopErrors) {
    return stopWith(cat("Stop comparing after mismatch byte ", IntToText(StopErrors)));
  }
  if (IsOn(idSTOPB) && offset >= wrapSub(StopBytes, 1)) {
    return stopWith(cat("Stop comparing after byte ", IntToText(StopBytes)));
  }
  return false;
}

// The number of positions from k on, up to end, where every file agrees.
int32_t AgreeingRun(const Position& at, int32_t end) {
  int32_t run = end - at.k;
  for (uint8_t i = 2; i <= FileCount && run > 0; ++i) {
    const uint8_t* first = at.block[0] + at.k;
    const uint8_t* other = at.block[i - 1] + at.k;
    if (std::memcmp(first, other, static_cast<size_t>(run)) == 0) continue;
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

// How far from position k a run of agreeing positions may be taken in one
// pass: every stop test must see the position at which it could hold.
int32_t RunLimit(int32_t k) {
  int32_t limit = ChunkBytes;
  auto clip = [&](int32_t positions) {
    if (positions >= 0 && positions < limit - k) limit = k + positions;
  };
  if (IsOn(idSTOPB)) clip(wrapSub(wrapSub(wrapSub(StopBytes, 1), ChunkBase), k));
  bool agreeingHits = !IsOn(idDIFF);
  if (IsOn(idSTOPM) && agreeingHits) clip(wrapSub(wrapSub(StopMatches, HitCount), 1));
  bool agreeingFillPascal = agreeingHits && !IsOn(idNOPAS) && !IsOn(idBIN);
  if (IsOn(idNOCON) && agreeingFillPascal && PascalOpen) clip(wrapSub(wrapSub(PascalLimit, PascalCount), 1));
  return limit;
}

// A run of agreeing positions in byte mode with DIFF off: counted, listed and
// handed to the include file as position by position would.
void TakeAgreeingRun(const Position& at, int32_t run) {
  int32_t first = wrapAdd(ChunkBase, at.k);
  if (EqualCount == 0) FirstEqualOffset = first;
  EqualCount = wrapAdd(EqualCount, run);
  HitCount = wrapAdd(HitCount, run);
  const uint8_t* values = at.block[0] + at.k;
  if (IsOn(idNOCON)) {
    // nothing listed
  } else if (IsOn(idBIN)) {
    OutWriteRaw(std::string_view(reinterpret_cast<const char*>(values), static_cast<size_t>(run)));
  } else {
    for (int32_t i = 0; i < run; ++i) ListEqualByte(values[i], wrapAdd(first, i));
  }
  if (!IsOn(idNOPAS) && !IsOn(idBIN)) WritePascalBytes(values, static_cast<size_t>(run));
}

// Compares the positions of the loaded block; true when a stop test ended the comparison.
bool CompareBlock() {
  Position at;
  for (uint8_t i = 1; i <= FileCount; ++i) at.block[i - 1] = FileRecord(i).Buffer.Data;
  // Runs of agreeing positions are taken whole in byte mode: in difference mode
  // without FILL they list and count nothing; with DIFF off they are listed in one pass.
  bool takeRuns = !IsOn(idBIT) && !(IsOn(idDIFF) && IsOn(idFILL)) && !(IsOn(idNOCON) && PascalFull());
  bool stopped = false;
  while (at.k < ChunkBytes && !stopped) {
    if (takeRuns && at.byte(1) == at.byte(FileCount)) {
      int32_t run = AgreeingRun(at, RunLimit(at.k));
      if (run > 0) {
        if (!IsOn(idDIFF)) TakeAgreeingRun(at, run);
        PositionEqual = true;
        at.k += run;
        if (at.k >= ChunkBytes) break;
      }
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
  differenceLines.flush();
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
  offsetColumns.forget();
  differenceLines.begin();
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
