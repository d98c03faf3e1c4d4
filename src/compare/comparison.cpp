#include "compare/comparison.h"

#include <array>
#include <cstring>
#include <span>

#include "compare/code_reading.h"
#include "compare/comparison_record.h"
#include "files/background_reads.h"
#include "files/compared_file.h"
#include "files/file_table.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/interruption.h"
#include "output/progress.h"
#include "output/messages.h"
#include "output/opcode_names.h"
#include "signature/pascal_include.h"
#include "signature/rule_files.h"
#include "support/run_state.h"
#include "support/text.h"

namespace {

const char ColumnDivider = '\xB3';

// A piece of a listing line in the channel's form: at most 16 bytes, copied
// whole (the line has room for that) and counted by its length.
struct Cell {
  std::array<char, 16> bytes{};
  size_t length = 0;
};

// The listing is written a line at a time from pieces that depend only on the
// byte value, prepared once per comparison in the channel's form, so that no
// position allocates or converts a character.
struct ListingPieces {
  std::array<Text, 256> equalTail;  // " VVV XXh c" with the opcode column and the line end, in the channel's form
  std::array<Text, 256> equalValue;  // " VVV XXh c" alone, for the instruction column
  std::array<Cell, 256> valueCell;  // " VVV XXh c " and the divider, in the channel's form
  Cell divider;
  Cell lineEnd;
};

// The offset columns: the offset right-aligned in five, " (", eight hex digits, ") ".
// Consecutive positions differ in their last digits only, so the text of the
// last offset is kept and counted up in place.
class OffsetColumns {
 public:
  // Writes the columns of `offset` at `line`, which must have room for 32
  // bytes; gives their length.
  size_t put(char* line, int32_t offset) {
    bool next = valid_ && offset == wrapAdd(last_, 1) && offset > 0;
    last_ = offset;
    valid_ = offset >= 0;
    // Nine times in ten only the last digits change: the kept text is copied
    // before they change in both, as reading it right after changing its bytes
    // one by one would wait for those writes.
    if (next && text_[decimalEnd_ - 1] != '9' && text_[decimalEnd_ + 9] != 'F') {
      std::memcpy(line, text_, sizeof text_);  // a fixed-size copy is cheaper than the exact one
      char& lastDecimal = text_[decimalEnd_ - 1];
      char& lastHex = text_[decimalEnd_ + 9];
      line[decimalEnd_ - 1] = ++lastDecimal;
      lastHex = lastHex == '9' ? 'A' : static_cast<char>(lastHex + 1);
      line[decimalEnd_ + 9] = lastHex;
      return length_;
    }
    if (!next || !countUp()) format(offset);
    std::memcpy(line, text_, sizeof text_);
    return length_;
  }
  void forget() { valid_ = false; }

 private:
  // IntToTextW(offset, 5) and HexLong(offset), without their strings: a
  // listing that skips positions formats every offset afresh.
  void format(int32_t offset) {
    if (offset < 0) {
      Text decimal = IntToTextW(offset, 5);
      std::memcpy(text_, decimal.data(), decimal.size());
      decimalEnd_ = decimal.size();
      decimalStart_ = decimal.find_first_not_of(' ');
    } else {
      formatDecimal(static_cast<uint32_t>(offset));
    }
    std::memcpy(text_ + decimalEnd_, " (", 2);
    static const char digits[] = "0123456789ABCDEF";
    auto value = static_cast<uint32_t>(offset);
    for (size_t i = 0; i < 8; ++i) text_[decimalEnd_ + 9 - i] = digits[(value >> (4 * i)) & 15];
    std::memcpy(text_ + decimalEnd_ + 10, ") ", 2);
    length_ = decimalEnd_ + 12;
  }

  // The digits right-aligned in five columns at least.
  void formatDecimal(uint32_t value) {
    char digits[10];
    size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    decimalEnd_ = count < 5 ? 5 : count;
    decimalStart_ = decimalEnd_ - count;
    std::memset(text_, ' ', decimalStart_);
    for (size_t i = 0; i < count; ++i) text_[decimalStart_ + i] = digits[count - 1 - i];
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

// The current byte of every file, taken from the loaded blocks.
struct Position {
  std::array<const uint8_t*, MaxFiles> block{};
  int32_t k = 0;  // 0-based position in the block
  uint8_t byte(uint8_t file) const { return block[file - 1][k]; }
  uint8_t bit(uint8_t file, uint8_t b) const { return static_cast<uint8_t>((byte(file) >> b) & 1); }
};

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
  // The lines are in the channel's form.
  void commit(size_t length) {
    if (!batch_) {
      OutWriteRaw(std::string_view(buffer_, length));
      return;
    }
    used_ += length;
    if (used_ > sizeof buffer_ - MaxLine) flush();
  }
  void flush() {
    if (used_ > 0) OutWriteRaw(std::string_view(buffer_, used_));
    used_ = 0;
  }

 private:
  static constexpr size_t MaxLine = 32 + 16 + 16 * MaxFiles + 16 + 16;
  char buffer_[1 << 16];
  size_t used_ = 0;
  bool batch_ = false;
};

// The switches the comparison reads at every position, taken once when it
// begins (none of them changes while it runs), and the number of files.
struct Modes {
  bool bin = false, bit = false, diff = false, fill = false, nocon = false, nopas = false;
  bool stopBytes = false, stopErrors = false, stopMatches = false;
  uint8_t files = 0;
};

// Everything the comparison of a run keeps between positions and blocks.
struct ComparisonState {
  ComparisonCounts counts;
  Modes modes;
  bool recordVerdicts = false;  // a YARA rule, a ClamAV signature or the JSON report is to be written
  bool recordComparison = false;  // the JSON report or the page is to be written
  int32_t ChunkBase = 0;   // offset of the loaded block from the start positions
  int32_t ChunkBytes = 0;  // positions of the loaded block that every file has
  bool PositionEqual = false;
  ListingPieces pieces;
  OffsetColumns offsetColumns;
  DifferenceLines differenceLines;
  CodeReading code;  // ASM, OPER, FUNC
  BackgroundReads reads;
  std::array<ComparedFile*, MaxFiles> files{};
};

RunScoped<ComparisonState> comparison;

Modes CurrentModes() {
  Modes modes;
  modes.bin = IsOn(idBIN);
  modes.bit = IsOn(idBIT);
  modes.diff = IsOn(idDIFF);
  modes.fill = IsOn(idFILL);
  modes.nocon = IsOn(idNOCON);
  modes.nopas = IsOn(idNOPAS);
  modes.stopBytes = IsOn(idSTOPB);
  modes.stopErrors = IsOn(idSTOPE);
  modes.stopMatches = IsOn(idSTOPM);
  modes.files = Files().Count;
  return modes;
}

ComparisonState& State() { return comparison.get(); }

Cell CellInChannelForm(std::string_view text) {
  std::string shown = InChannelForm(text);
  Cell cell;
  cell.length = shown.copy(cell.bytes.data(), cell.bytes.size());
  return cell;
}

void PrepareListingPieces() {
  ComparisonState& state = State();
  for (int v = 0; v < 256; ++v) {
    auto value = static_cast<uint8_t>(v);
    Text tail = cat(IntToTextW(value, 3), " ", HexByte(value), "h ");
    tail += value < 0x20 ? ' ' : static_cast<char>(value);
    state.pieces.equalValue[value] = tail;
    if (!IsOn(idNODIS)) tail += OpcodeColumn(value);
    state.pieces.equalTail[value] = InChannelForm(tail + "\r\n");
    state.pieces.valueCell[value] = CellInChannelForm(cat(" ", IntToTextW(value, 3), " ", HexByte(value), "h ", Text(1, ColumnDivider)));
  }
  state.pieces.divider = CellInChannelForm(Text(1, ColumnDivider));
  state.pieces.lineEnd = CellInChannelForm("\r\n");
}

// Copies a piece into a line that has room for all 16 bytes of it.
size_t PutCell(char* at, const Cell& cell) {
  std::memcpy(at, cell.bytes.data(), cell.bytes.size());
  return cell.length;
}

// Writes the offset columns; `at` must have room for 32 bytes.
size_t PutOffsetColumns(ComparisonState& state, char* at, int32_t offset) { return state.offsetColumns.put(at, offset); }

// The listing line of an agreeing byte, without the include file.
void ListEqualByte(ComparisonState& state, uint8_t value, int32_t offset) {
  if (state.modes.bin) {
    char raw = static_cast<char>(value);
    OutWriteRaw(std::string_view(&raw, 1));
    return;
  }
  char line[256];
  size_t length = PutOffsetColumns(state, line, offset);
  if (state.code.showsInstructions()) {
    OutWrite(cat(std::string_view(line, length), state.pieces.equalValue[value], state.code.instructionColumn(offset),
                 "\r\n"));
    return;
  }
  const Text& tail = state.pieces.equalTail[value];
  std::memcpy(line + length, tail.data(), tail.size());
  OutWriteRaw(std::string_view(line, length + tail.size()));
}

void ShowEqualByte(ComparisonState& state, uint8_t value, int32_t offset) {
  if (!state.modes.nocon) ListEqualByte(state, value, offset);
  if (!state.modes.nopas && !state.modes.bin) WritePascalByte(value);
}

void ShowByteDifference(ComparisonState& state, const Position& at, int32_t offset) {
  if (state.modes.nocon) return;
  char* line = state.differenceLines.room();
  size_t length = PutOffsetColumns(state, line, offset);
  length += PutCell(line + length, state.pieces.divider);
  for (uint8_t i = 1; i <= state.modes.files; ++i) length += PutCell(line + length, state.pieces.valueCell[at.byte(i)]);
  if (state.modes.fill && state.PositionEqual) {
    std::memcpy(line + length, " (equal)", 8);
    length += 8;
  }
  length += PutCell(line + length, state.pieces.lineEnd);
  state.differenceLines.commit(length);
}

void ShowEqualBit(ComparisonState& state, uint8_t value, int32_t offset, uint8_t bit) {
  if (state.modes.nocon) return;
  char columns[32];
  size_t length = PutOffsetColumns(state, columns, offset);
  ShowListingLine(cat(std::string_view(columns, length), "bit ", IntToText(bit), " ", IntToText(value)));
}

void ShowBitDifference(ComparisonState& state, const Position& at, int32_t offset, uint8_t bit) {
  if (state.modes.nocon) return;
  char columns[32];
  size_t length = PutOffsetColumns(state, columns, offset);
  Text line = cat(std::string_view(columns, length), HexByte(bit), " ", Text(1, ColumnDivider));
  for (uint8_t i = 1; i <= state.modes.files; ++i) line += cat(" ", IntToText(at.bit(i, bit)), " ", Text(1, ColumnDivider));
  if (state.modes.fill && state.PositionEqual) line += " (equal)";
  OutWrite(line + "\r\n");
}

bool IsHit(const ComparisonState& state) { return state.PositionEqual != state.modes.diff; }

// OPER: an operand byte of some file's instruction counts as differing
// whatever the files hold there.
bool Released(const ComparisonState& state, const Position& at) {
  return state.code.releasesOperands() && state.code.released(at.k);
}

bool BytesAgree(const ComparisonState& state, const Position& at) {
  for (uint8_t i = 1; i < state.modes.files; ++i) {
    if (at.byte(i) != at.byte(i + 1)) return false;
  }
  return true;
}

void CompareByte(ComparisonState& state, const Position& at, int32_t offset) {
  bool released = Released(state, at);
  bool agree = BytesAgree(state, at);
  if (state.code.notesPositions()) state.code.notePosition(offset, agree, released);
  state.PositionEqual = agree && !released;
  if (IsHit(state)) ++state.counts.HitCount;
  if (state.PositionEqual && !state.modes.diff) {
    if (state.counts.EqualCount == 0) state.counts.FirstEqualOffset = offset;
    ++state.counts.EqualCount;
    ShowEqualByte(state, at.byte(1), offset);
    return;
  }
  if (state.PositionEqual && state.modes.diff && !state.modes.fill) return;
  ++state.counts.MismatchCount;
  if (state.modes.diff) {
    ShowByteDifference(state, at, offset);
  } else if (!state.modes.nopas) {
    WritePascalByte(RunSettings().MagicNumber);
  }
}

void CompareBits(ComparisonState& state, const Position& at, int32_t offset) {
  bool released = Released(state, at);
  if (state.code.notesPositions()) state.code.notePosition(offset, BytesAgree(state, at), released);
  for (uint8_t bit = 0; bit < 8; ++bit) {
    state.PositionEqual = !released;
    for (uint8_t i = 1; i < state.modes.files; ++i) {
      if (at.bit(i, bit) != at.bit(i + 1, bit)) state.PositionEqual = false;
    }
    if (IsHit(state)) ++state.counts.HitCount;
    if (state.PositionEqual && !state.modes.diff) {
      if (state.counts.BitEqualCount == 0) state.counts.FirstEqualOffset = offset;
      ++state.counts.BitEqualCount;
      ShowEqualBit(state, at.bit(1, bit), offset, bit);
      continue;
    }
    if (state.PositionEqual && state.modes.diff && !state.modes.fill) continue;
    if (state.modes.diff) ShowBitDifference(state, at, offset, bit);
  }
  ShowListingLine(Separator());
}

// The stop tests after each position, in their order; true ends the comparison.
bool StopAfter(ComparisonState& state, int32_t offset) {
  auto stopWith = [&](const Text& message) {
    state.differenceLines.flush();
    ShowExtended(message);
    return true;
  };
  if (state.modes.nocon && PascalFull()) return true;
  if (state.modes.stopMatches && state.counts.HitCount >= RunSettings().StopMatches) {
    return stopWith(cat("Stop comparing after match ", IntToText(RunSettings().StopMatches)));
  }
  if (state.modes.stopErrors && state.counts.MismatchCount >= RunSettings().StopErrors) {
    return stopWith(cat("Stop comparing after mismatch byte ", IntToText(RunSettings().StopErrors)));
  }
  if (state.modes.stopBytes && offset >= wrapSub(RunSettings().StopBytes, 1)) {
    return stopWith(cat("Stop comparing after byte ", IntToText(RunSettings().StopBytes)));
  }
  return false;
}

// The number of positions from k on, up to end, where every file agrees.
int32_t AgreeingRun(ComparisonState& state, const Position& at, int32_t end) {
  int32_t run = end - at.k;
  for (uint8_t i = 2; i <= state.modes.files && run > 0; ++i) {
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

// The next block is decoded beside this one's comparison when every file
// holds it whole, with the look-ahead after it, already: loading it then moves
// no byte in the buffers. A comparison that stops before it takes the walk back.
void WalkNextBlockAhead(ComparisonState& state) {
  if (!state.code.walksAhead() || state.ChunkBytes != BlockSize) return;
  int32_t base = wrapAdd(state.ChunkBase, state.ChunkBytes);
  int32_t count = MinInt(wrapSub(state.counts.TotalBytes, base), BlockSize);
  if (count <= 0 || state.code.codeEnded(base)) return;
  std::array<const uint8_t*, MaxFiles> blocks{};
  std::array<int32_t, MaxFiles> held{};
  for (uint8_t i = 1; i <= state.modes.files; ++i) {
    const ReadAheadBuffer& buffer = FileRecord(i).Buffer;
    if (buffer.Count != BlockSize || buffer.heldAhead() < BlockSize + LookAhead) return;
    blocks[i - 1] = buffer.Data + buffer.Count;
    held[i - 1] = BlockSize + LookAhead;
  }
  state.code.walkAhead(blocks.data(), held.data(), base, count);
}

// Decodes the block of every file; FUNC leaves out the positions after the end of the code.
void WalkCode(ComparisonState& state) {
  std::array<const uint8_t*, MaxFiles> blocks{};
  std::array<int32_t, MaxFiles> held{};
  for (uint8_t i = 1; i <= state.modes.files; ++i) {
    const ReadAheadBuffer& buffer = FileRecord(i).Buffer;
    blocks[i - 1] = buffer.Data;
    held[i - 1] = buffer.Count + MinInt(buffer.heldAhead(), LookAhead);
  }
  int32_t count = state.ChunkBytes < 0 ? 0 : state.ChunkBytes;
  state.ChunkBytes = state.code.walkBlock(blocks.data(), held.data(), state.ChunkBase, count);
  WalkNextBlockAhead(state);
}

void LoadBlock() {
  ComparisonState& state = State();
  // The lines of every block are shown with EXT alone: without it they are not even made.
  bool extended = Messages().ExtendedOutput;
  state.ChunkBytes = MinInt(wrapSub(state.counts.TotalBytes, state.ChunkBase), BlockSize);
  std::span<ComparedFile* const> files(state.files.data(), state.modes.files);
  state.reads.awaitDueSpares(files);
  for (uint8_t i = 1; i <= state.modes.files; ++i) {
    ComparedFile& file = FileRecord(i);
    int32_t position = file.currentPosition();
    file.fillBuffer();
    state.ChunkBytes = MinInt(file.Buffer.Count, state.ChunkBytes);
    if (extended) FileMessage(i, cat("read ", IntToText(file.Buffer.Count), " byte(s) at ", FilePositionText(i, position)));
  }
  // Not beside a walk ahead, which takes the second core (as for the writes, see CompareFiles).
  if (!state.code.walksAhead()) state.reads.readSparesAhead(files);
  if (state.code.active()) WalkCode(state);
  if (!extended) return;
  ShowExtended(cat("Now comparing ", IntToText(state.ChunkBytes), " byte(s)"));
  ShowExtended(Separator());
}

bool LastBlock() {
  ComparisonState& state = State();
  if (state.ChunkBase >= state.counts.TotalBytes) return true;
  for (uint8_t i = 1; i <= state.modes.files; ++i) {
    if (FileRecord(i).Buffer.Count < BlockSize) return true;
  }
  for (uint8_t i = 1; i <= state.modes.files; ++i) {
    if (FileRecord(i).atEnd()) return true;
  }
  return false;
}

// How far from position k a run of agreeing positions may be taken in one
// pass: every stop test must see the position at which it could hold.
int32_t RunLimit(ComparisonState& state, int32_t k) {
  int32_t limit = state.ChunkBytes;
  auto clip = [&](int32_t positions) {
    if (positions >= 0 && positions < limit - k) limit = k + positions;
  };
  if (state.modes.stopBytes) clip(wrapSub(wrapSub(wrapSub(RunSettings().StopBytes, 1), state.ChunkBase), k));
  bool agreeingHits = !state.modes.diff;
  if (state.modes.stopMatches && agreeingHits) clip(wrapSub(wrapSub(RunSettings().StopMatches, state.counts.HitCount), 1));
  bool agreeingFillPascal = agreeingHits && !state.modes.nopas && !state.modes.bin;
  if (state.modes.nocon && agreeingFillPascal && PascalInclude().Open) clip(wrapSub(wrapSub(RunSettings().PascalLimit, PascalInclude().Count), 1));
  return limit;
}

// A run of agreeing positions in byte mode with DIFF off: counted, listed and
// handed to the include file as position by position would.
void TakeAgreeingRun(ComparisonState& state, const Position& at, int32_t run) {
  int32_t first = wrapAdd(state.ChunkBase, at.k);
  if (state.counts.EqualCount == 0) state.counts.FirstEqualOffset = first;
  state.counts.EqualCount = wrapAdd(state.counts.EqualCount, run);
  state.counts.HitCount = wrapAdd(state.counts.HitCount, run);
  const uint8_t* values = at.block[0] + at.k;
  if (state.modes.nocon) {
    // nothing listed
  } else if (state.modes.bin) {
    OutWriteRaw(std::string_view(reinterpret_cast<const char*>(values), static_cast<size_t>(run)));
  } else {
    for (int32_t i = 0; i < run; ++i) ListEqualByte(state, values[i], wrapAdd(first, i));
  }
  if (!state.modes.nopas && !state.modes.bin) WritePascalBytes(values, static_cast<size_t>(run));
}

// True when the positions where the files differ only need listing: byte
// mode, differences listed without FILL, no stop test, nothing decoded.
bool ListsDifferingRuns(const ComparisonState& state) {
  const Modes& modes = state.modes;
  return modes.diff && !modes.fill && !modes.bit && !modes.nocon && !modes.stopBytes && !modes.stopErrors &&
         !modes.stopMatches;
}

// Lists the positions from at.k on, before `end`, up to the first where the
// files agree, and counts them as position by position would; gives how many.
int32_t ListDifferingRun(ComparisonState& state, Position at, int32_t end) {
  int32_t first = at.k;
  for (; at.k < end && !BytesAgree(state, at); ++at.k) ShowByteDifference(state, at, wrapAdd(state.ChunkBase, at.k));
  int32_t listed = at.k - first;
  if (listed > 0) state.PositionEqual = false;
  if (state.code.notesPositions()) state.code.notePositions(wrapAdd(state.ChunkBase, first), listed, false);
  state.counts.HitCount = wrapAdd(state.counts.HitCount, listed);
  state.counts.MismatchCount = wrapAdd(state.counts.MismatchCount, listed);
  return listed;
}

// Compares the positions of the loaded block; true when a stop test ended the comparison.
bool CompareBlock() {
  ComparisonState& state = State();
  Position at;
  for (uint8_t i = 1; i <= state.modes.files; ++i) at.block[i - 1] = FileRecord(i).Buffer.Data;
  // Runs of agreeing positions are taken whole in byte mode: in difference mode
  // without FILL they list and count nothing; with DIFF off they are listed in one pass.
  // Where OPER or FUNC note every position, a run ends at the first operand byte.
  bool takeRuns = !state.modes.bit && !(state.modes.diff && state.modes.fill) && !(state.modes.nocon && PascalFull());
  bool listRuns = ListsDifferingRuns(state);
  bool stopped = false;
  while (at.k < state.ChunkBytes && !stopped) {
    if (takeRuns && at.byte(1) == at.byte(state.modes.files)) {
      int32_t limit = RunLimit(state, at.k);
      int32_t run = AgreeingRun(state, at, at.k + state.code.unreleasedRun(at.k, limit - at.k));
      if (run > 0) {
        if (state.code.notesPositions()) state.code.notePositions(wrapAdd(state.ChunkBase, at.k), run, true);
        if (!state.modes.diff) TakeAgreeingRun(state, at, run);
        state.PositionEqual = true;
        at.k += run;
        if (at.k >= state.ChunkBytes) break;
      }
    }
    if (listRuns) {
      int32_t listed = ListDifferingRun(state, at, state.ChunkBytes);
      at.k += listed;
      if (listed > 0) continue;
    }
    int32_t offset = wrapAdd(state.ChunkBase, at.k);
    if (state.modes.bit) {
      CompareBits(state, at, offset);
    } else {
      CompareByte(state, at, offset);
    }
    stopped = StopAfter(state, offset);
    ++at.k;
  }
  state.differenceLines.flush();
  if (state.recordVerdicts) RecordVerdicts(at.block.data(), state.modes.files, at.k, state.code.releasedMask());
  if (state.recordComparison) {
    RecordComparedBlock(at.block.data(), state.modes.files, at.k);
    state.code.recordInstructions(state.ChunkBase, at.k);
  }
  for (uint8_t i = 1; i <= state.modes.files; ++i) FileRecord(i).Buffer.Index = at.k;
  return stopped;
}

}  // namespace

void AnnounceTotal() {
  ComparisonState& state = State();
  state.modes = CurrentModes();
  state.counts.TotalBytes = FileRecord(1).RemainingBytes;
  for (uint8_t i = 2; i <= state.modes.files; ++i) state.counts.TotalBytes = MinInt(state.counts.TotalBytes, FileRecord(i).RemainingBytes);
  if (state.modes.stopBytes) state.counts.TotalBytes = MinInt(state.counts.TotalBytes, RunSettings().StopBytes);
  if (state.counts.TotalBytes == 1) {
    ShowExtended("Comparing 1 byte total");
  } else {
    ShowExtended(cat("Comparing ", IntToText(state.counts.TotalBytes), " bytes total"));
  }
}

void CompareFiles() {
  ComparisonState& state = State();
  state.modes = CurrentModes();
  state.recordVerdicts = RunRecordKept();
  state.recordComparison = IsOn(idJSON) || IsOn(idPAGE);
  if (state.recordComparison) BeginComparisonRecord(state.modes.files);
  state.counts.HitCount = state.counts.EqualCount = state.counts.MismatchCount = state.counts.BitEqualCount = state.ChunkBase = 0;
  state.counts.FirstEqualOffset = -1;
  PrepareListingPieces();
  state.offsetColumns.forget();
  state.differenceLines.begin();
  state.code.begin(state.modes.files);
  for (uint8_t i = 1; i <= state.modes.files; ++i) state.files[i - 1] = &FileRecord(i);
  // However the comparison ends, no walk ahead reads the files' buffers after
  // it, and no read ahead their streams.
  struct BackgroundWorkEnds {
    ComparisonState& state;
    ~BackgroundWorkEnds() {
      state.code.stopWalkingAhead();
      state.reads.finish();
      AllowWritingBeside(true);
    }
  } backgroundWorkEnds{state};
  // Decoding beside the comparison takes the second core; reading and writing beside it would only take turns with it.
  AllowWritingBeside(!state.code.walksAhead());
  StartProgress(state.counts.TotalBytes, OutFlushesEachLine() && !state.modes.nocon);
  for (;;) {
    EndIfInterrupted();
    LoadBlock();
    bool stopped = CompareBlock();
    PassOnOut();
    FlushPascal();
    if (stopped) break;
    state.ChunkBase = wrapAdd(state.ChunkBase, state.ChunkBytes);
    if (state.code.codeEnded(state.ChunkBase) || LastBlock()) break;
    ShowProgress(static_cast<uint32_t>(state.ChunkBase));
  }
  EndProgress();
  state.code.finish(state.counts.TotalBytes);
}

const ComparisonCounts& Counts() { return State().counts; }
