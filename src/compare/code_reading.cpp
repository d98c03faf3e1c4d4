/*
 * Decodes the compared files' code block by block, with one sweep per file, for the listing, the
 * comparison and the closing report. begin must run first: it settles the switches and builds the
 * sweeps, and when it builds none the reading stays inactive. walkBlock then handles each loaded
 * block, taking over a walk that walkAhead started on the background thread or walking on the
 * spot, and derives the operand mask and the code's end from the sweeps. The note methods gather
 * per-position results, which finish turns into report lines and signature findings.
 */
#include "compare/code_reading.h"

#include <algorithm>
#include <optional>
#include <span>

#include "compare/comparison_record.h"
#include "decode/signature_exactness.h"
#include "files/compared_file.h"
#include "files/file_table.h"
#include "files/read_ahead.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/messages.h"
#include "signature/rule_files.h"
#include "support/little_endian.h"

namespace {

constexpr uint16_t MachineI386 = 0x014C;
constexpr uint16_t MachineAmd64 = 0x8664;

const char* EndingName(decode::Flow flow) {
  switch (flow) {
    case decode::Flow::Return:
      return "a return";
    case decode::Flow::Jump:
      return "an unconditional jump";
    case decode::Flow::Trap:
      return "a trap";
    case decode::Flow::Fill:
      return "fill";
    default:
      break;
  }
  return "bytes that are no instruction";
}

const Text NoEffect = ": /ASM, /OPER and /FUNC change nothing";

}  // namespace

std::optional<decode::Mode> CodeModeOf(const ComparedFile& file) {
  switch (Files().Kind) {
    case FileKind::Normal:
    case FileKind::DosExe:
    case FileKind::NewExe:
      return decode::Mode::Bits16;
    case FileKind::Linear:
      return decode::Mode::Bits32;
    case FileKind::Portable:
      break;
  }
  // The Machine field follows the four-byte PE signature, hence offset 4.
  uint16_t machine = le16(file.PEFileHeader, 4);
  if (machine == MachineI386) return decode::Mode::Bits32;
  if (machine == MachineAmd64) return decode::Mode::Bits64;
  return std::nullopt;
}

// The length of the result tells begin which file failed: one mode for three files means file 2
// has none.
std::vector<decode::Mode> CodeModesOfFiles(uint8_t files) {
  std::vector<decode::Mode> modes;
  for (uint8_t n = 1; n <= files; ++n) {
    std::optional<decode::Mode> mode = CodeModeOf(FileRecord(n));
    if (!mode) break;
    modes.push_back(*mode);
  }
  return modes;
}

void CodeReading::begin(uint8_t files) {
  bool asm_ = IsOn(idASM) && !IsOn(idNODIS);
  operands_ = IsOn(idOPER);
  codeEnds_ = IsOn(idFUNC);
  span_ = RunSettings().PascalLimit;
  // The flags may stay set on the early returns below; active() goes by the sweeps, so OPER and
  // FUNC remain off without them.
  if (!asm_ && !operands_ && !codeEnds_) return;
  if (!decode::DecodingAvailable()) {
    ShowLine(cat("Instructions are not decoded in this build", NoEffect));
    return;
  }
  std::vector<decode::Mode> modes = CodeModesOfFiles(files);
  if (modes.size() < files) {
    const ComparedFile& file = FileRecord(static_cast<uint8_t>(modes.size() + 1));
    ShowLine(cat("No instructions are decoded for the PE machine ", HexWord(le16(file.PEFileHeader, 4)), "h of ",
                 ShownName(file.Name), NoEffect));
    return;
  }
  // Set only once decoding is certain: showsInstructions() does not test active(), and the
  // instruction column reads sweeps_[0] unchecked.
  instructions_ = asm_;
  for (uint8_t n = 1; n <= files; ++n) {
    // Only file 1's instructions are shown; the others are walked for OPER and FUNC alone.
    bool text = instructions_ && n == 1;
    if (n > 1 && !operands_ && !codeEnds_) break;
    sweeps_.push_back(std::make_unique<decode::CodeSweep>(modes[n - 1], span_, text));
  }
  // Keeps modes_ parallel to sweeps_: ASM alone over three files leaves one entry in each.
  modes_.assign(modes.begin(), modes.begin() + static_cast<std::ptrdiff_t>(sweeps_.size()));
  if (sweeps_.size() > 1) sweeps_[0]->lead();
  // With ASM the listing reads the sweep's text while it compares: no walk ahead.
  if (!instructions_) {
    background_ = std::make_unique<platform::BackgroundTask>();
    // One flag per file and piece of a full block. walkAhead rounds pieces up, so this relies on
    // BlockSize being a multiple of PieceSize.
    ahead_.ended = std::make_unique<std::atomic<int>[]>(sweeps_.size() * (BlockSize / PieceSize));
  }
}

// Sweep 0 has to go first, since followers read its instructions for this same block.
void CodeReading::walkSweeps(const uint8_t* const* blocks, const int32_t* held, int32_t base, int32_t count) {
  for (size_t i = 0; i < sweeps_.size(); ++i) {
    decode::CodeSweep& sweep = *sweeps_[i];
    std::span<const uint8_t> bytes{blocks[i], static_cast<size_t>(held[i])};
    if (followsLeader(i)) {
      sweep.walk(bytes, base, count, *sweeps_[0], {blocks[0], static_cast<size_t>(held[0])});
    } else {
      sweep.walk(bytes, base, count);
    }
  }
}

void CodeReading::walkAhead(const uint8_t* const* blocks, const int32_t* held, int32_t base, int32_t count) {
  // A pending walk still owns the flags and checkpoints, so a second is refused; walkBlock walks
  // any block that was not walked ahead.
  if (!background_ || ahead_.started || count <= 0 || count > BlockSize) return;
  size_t files = sweeps_.size();
  ahead_.base = base;
  ahead_.count = count;
  ahead_.blocks.assign(blocks, blocks + files);
  ahead_.held.assign(held, held + files);
  ahead_.before.clear();
  for (const auto& sweep : sweeps_) ahead_.before.push_back(sweep->checkpoint());
  // Two files and 1200 positions give (1200 + 511) / 512 = 3 pieces each, so 6 parts.
  ahead_.parts = static_cast<int>(files) * ((count + PieceSize - 1) / PieceSize);
  for (int part = 0; part < ahead_.parts; ++part) ahead_.ended[part].store(0, std::memory_order_relaxed);
  ahead_.claimed.store(0, std::memory_order_relaxed);
  ahead_.failed.store(false, std::memory_order_relaxed);
  ahead_.started = true;
  // The other thread may look at ahead_ from here on, so everything it reads is filled in before.
  background_->start([this] { walkParts(); });
}

// Parts are claimed in order, so a part that waits for another waits for one
// the other thread is walking.
void CodeReading::walkParts() {
  for (;;) {
    // Both threads run this loop, and the atomic increment gives each part to just one of them.
    // The counter may pass parts; such a number only ends the loop.
    int part = ahead_.claimed.fetch_add(1, std::memory_order_relaxed);
    if (part >= ahead_.parts) return;
    try {
      walkPart(part);
    } catch (...) {
      // The failure is noted before the flag is raised, for the part waiting on it to find.
      // Without the flag that wait would never end.
      ahead_.failed.store(true, std::memory_order_relaxed);
      platform::RaiseFlag(ahead_.ended[part]);
      throw;
    }
    platform::RaiseFlag(ahead_.ended[part]);
  }
}

// With two files, part 5 is piece 2 of file 2 and waits for part 3, that file's piece 1. This
// keeps each sweep moving forward on one thread at a time.
void CodeReading::walkPart(int part) {
  const int files = static_cast<int>(sweeps_.size());
  const int file = part % files;
  const int32_t piece = part / files;
  if (piece > 0) platform::AwaitFlag(ahead_.ended[part - files]);  // this file's piece before
  if (ahead_.failed.load(std::memory_order_relaxed)) return;
  decode::CodeSweep& sweep = *sweeps_[static_cast<size_t>(file)];
  if (piece == 0) sweep.startBlock(ahead_.base, ahead_.count);
  // Of 1200 positions, the third piece ends at 1200, not 1536; reaching count is also what closes
  // the block below.
  const int32_t end = std::min(ahead_.count, (piece + 1) * PieceSize);
  // The leading file's instructions are taken where it has walked the piece
  // already; otherwise the piece is decoded whole rather than waited for.
  const decode::CodeSweep* leader = nullptr;
  if (followsLeader(static_cast<size_t>(file)) && ahead_.ended[piece * files].load(std::memory_order_acquire) != 0) {
    leader = sweeps_[0].get();
  }
  auto bytes = [this](int n) {
    auto i = static_cast<size_t>(n);
    return std::span<const uint8_t>{ahead_.blocks[i], static_cast<size_t>(ahead_.held[i])};
  };
  sweep.walkUntil(bytes(file), int64_t{ahead_.base} + end, leader, bytes(0));
  if (end == ahead_.count) sweep.endBlock();
}

// True when the walk ahead was of this very block, over the same bytes.
bool CodeReading::takeWalkAhead(const uint8_t* const* blocks, const int32_t* held, int32_t base, int32_t count) {
  if (!ahead_.started) return false;
  bool same = ahead_.base == base && ahead_.count == count;
  // Blocks are matched by address and length, not by content, so the bytes must not have moved
  // since the walk began.
  for (size_t i = 0; same && i < sweeps_.size(); ++i) same = ahead_.blocks[i] == blocks[i] && ahead_.held[i] == held[i];
  if (!same) {
    stopWalkingAhead();
    return false;
  }
  try {
    walkParts();
  } catch (...) {
    stopWalkingAhead();
    throw;
  }
  ahead_.started = false;
  // No part is left to claim, but the other thread may still be walking its last one.
  background_->wait();
  return true;
}

void CodeReading::stopWalkingAhead() noexcept {
  if (!ahead_.started) return;
  ahead_.started = false;
  try {
    background_->wait();
  } catch (...) {
    // The walk is taken back whole: whatever it failed on is of no account.
  }
  // Only after the wait, as the task may be changing the sweeps until then.
  for (size_t i = 0; i < sweeps_.size(); ++i) sweeps_[i]->rewind(ahead_.before[i]);
}

int32_t CodeReading::walkBlock(const uint8_t* const* blocks, const int32_t* held, int32_t base, int32_t count) {
  if (!takeWalkAhead(blocks, held, base, count)) walkSweeps(blocks, held, base, count);
  // Cleared for each block; the sweeps then mark into one mask, which holds the operand bytes of
  // all files together.
  released_.assign(static_cast<size_t>(count), 0);
  for (size_t i = 0; i < sweeps_.size(); ++i) {
    decode::CodeSweep& sweep = *sweeps_[i];
    if (operands_) sweep.markOperands(released_.data());
    // The earliest end wins and a tie keeps the lower file: ends at 900 and 700 set cut_ to 700
    // and cutFile_ to 2.
    if (codeEnds_ && sweep.codeEnd() >= 0 && (cut_ < 0 || sweep.codeEnd() < cut_)) {
      cut_ = sweep.codeEnd();
      cutFile_ = static_cast<uint8_t>(i + 1);
    }
  }
  // With base 4096 and the end at 4100, 4 positions remain; an end before base leaves 0.
  if (cut_ >= 0 && cut_ - base < count) return static_cast<int32_t>(cut_ - base > 0 ? cut_ - base : 0);
  return count;
}

void CodeReading::notePosition(int32_t offset, bool agreeing, bool released) {
  compared_ = offset + 1;
  if (agreeing && released) ++releasedCount_;
  // kept_ is indexed by offset, which holds only while positions are noted in order and without
  // gaps.
  if (offset < span_) kept_.push_back(agreeing && !released);
}

void CodeReading::notePositions(int32_t offset, int32_t count, bool agreeing) {
  compared_ = offset + count;
  // With span_ 100, 30 positions from 90 add just 10 entries. A count of zero adds none.
  if (offset < span_) kept_.resize(kept_.size() + static_cast<size_t>(std::min(count, span_ - offset)), agreeing);
}

// A mark at k itself gives 0, which sends that position through the single-byte comparison; no
// mark gives the whole count.
int32_t CodeReading::unreleasedRun(int32_t k, int32_t count) const {
  if (!releasesOperands()) return count;
  const uint8_t* from = released_.data() + k;
  return static_cast<int32_t>(std::find(from, from + count, uint8_t{1}) - from);
}

Text CodeReading::instructionColumn(int32_t offset) const {
  const decode::CodeSweep& sweep = *sweeps_[0];
  // Bytes inside an instruction show dots, as only its first byte carries the text.
  return cat("   \xB3 ", sweep.begins(offset) ? sweep.text(offset) : Text(".."));
}

void CodeReading::recordInstructions(int32_t base, int32_t count) const {
  if (!instructions_) return;
  const decode::CodeSweep& sweep = *sweeps_[0];
  for (int32_t k = 0; k < count && base + k < span_; ++k) {
    RecordInstruction(base + k, sweep.begins(base + k) ? sweep.text(base + k) : Text());
  }
}

void CodeReading::finish(int32_t totalBytes) {
  if (!active()) return;
  stopWalkingAhead();
  if (operands_) {
    ShowLine(cat("Operand bytes treated as differing: ", IntToText(releasedCount_),
                 " position(s) where the files agreed"));
  }
  if (codeEnds_) {
    // An end may have been found in a block that a stop test cut short before reaching it; it is
    // reported only if the noted positions got that far.
    if (codeEnded(compared_)) {
      RecordCodeEnd(static_cast<int32_t>(cut_));
      const decode::CodeSweep& sweep = *sweeps_[cutFile_ - 1];
      ShowLine(cat("End of the code at offset ", IntToText(static_cast<int32_t>(cut_)), " after ",
                   EndingName(sweep.ending().flow), " in ", ShownName(FileRecord(cutFile_).Name), ": ",
                   IntToText(totalBytes - static_cast<int32_t>(cut_)), " later position(s) not compared"));
    } else {
      ShowLine("No end of the code among the compared positions");
    }
  }
  if (!operands_ && !codeEnds_) return;
  std::vector<const std::vector<decode::CodeSweep::Step>*> steps;
  // Addresses rather than copies, so the sweeps must stay untouched until the check returns.
  for (const auto& sweep : sweeps_) steps.push_back(&sweep->steps());
  decode::Exactness exactness = decode::CheckExactness(steps, kept_, span_, codeEnds_);
  RecordDecodeFindings(exactness.exact, exactness.notes, exactness.ranges);
}
