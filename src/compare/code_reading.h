// What the instruction decoder adds to a comparison: the instruction column of
// the listing (ASM), operand bytes treated as differing in every output
// (OPER), and the end of the code after which nothing is compared (FUNC); with
// the report lines of each, and what the rule files must know of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "decode/code_sweep.h"
#include "decode/decoder.h"
#include "platform/background_task.h"
#include "support/text.h"

class ComparedFile;

// The mode of a file's code by the run's kind; none for a PE machine other
// than i386 and AMD64.
std::optional<decode::Mode> CodeModeOf(const ComparedFile& file);
// The modes of files 1, 2, ... in turn; cut short before the first file whose code has none.
std::vector<decode::Mode> CodeModesOfFiles(uint8_t files);

class CodeReading {
 public:
  // Decides, once the comparison begins, which files decode and in which mode,
  // and reports a run whose files cannot be decoded.
  void begin(uint8_t files);
  bool active() const { return !sweeps_.empty(); }
  bool releasesOperands() const { return active() && operands_; }

  // Walks the loaded block of every file (blocks[i] holds file i+1's bytes from
  // offset base; held[i] of them, the block and what follows) and gives how many
  // of `count` positions come before the end of the code.
  int32_t walkBlock(const uint8_t* const* blocks, const int32_t* held, int32_t base, int32_t count);
  // OPER and FUNC without ASM: the next block, whose bytes the files already
  // hold where they stay until it is loaded, may be walked beside the
  // comparison of this one. walkBlock takes that walk when it is given the
  // same block, and takes it back otherwise.
  bool walksAhead() const { return background_ != nullptr; }
  void walkAhead(const uint8_t* const* blocks, const int32_t* held, int32_t base, int32_t count);
  // Waits for a walk ahead and takes it back: the comparison ends, or its
  // files' bytes are about to go.
  void stopWalkingAhead() noexcept;
  // True when a position of the walked block is an operand byte of some file's instruction.
  bool released(int32_t k) const { return released_[static_cast<size_t>(k)] != 0; }
  const uint8_t* releasedMask() const { return releasesOperands() ? released_.data() : nullptr; }
  // True while every position must be noted (OPER or FUNC).
  bool notesPositions() const { return active() && (operands_ || codeEnds_); }
  // Whether the files agreed at a position and OPER released it, for the count
  // and the signature's kept positions; in position order.
  void notePosition(int32_t offset, bool agreeing, bool released);
  // The same for `count` positions from offset on, all agreeing and kept, or all differing.
  void notePositions(int32_t offset, int32_t count, bool agreeing);
  // How many of the `count` positions of the walked block from k on come before the first released one.
  int32_t unreleasedRun(int32_t k, int32_t count) const;
  // True once the comparison reached the end of the code: nothing after `compared` positions is compared.
  bool codeEnded(int32_t compared) const { return cut_ >= 0 && compared >= cut_; }

  // ASM: the listing's last column at an offset of the walked block; false when
  // the listing keeps its opcode names.
  bool showsInstructions() const { return instructions_; }
  Text instructionColumn(int32_t offset) const;
  // ASM: hands file 1's instructions at `count` positions of the walked block
  // from offset `base` to the comparison's record.
  void recordInstructions(int32_t base, int32_t count) const;

  // The report lines at the end of the comparison, and the signature's exactness for the rule files.
  void finish(int32_t totalBytes);

 private:
  bool instructions_ = false;  // ASM, with file 1 decoded
  bool operands_ = false;      // OPER
  bool codeEnds_ = false;      // FUNC
  int32_t span_ = 0;           // the positions a signature covers (PASLEN)
  std::vector<std::unique_ptr<decode::CodeSweep>> sweeps_;  // per file, empty when nothing decodes
  std::vector<decode::Mode> modes_;                          // of each sweep's file
  std::vector<uint8_t> released_;
  int64_t cut_ = -1;  // the end of the code: the first offset not compared
  uint8_t cutFile_ = 0;
  int32_t compared_ = 0;          // positions noted
  int32_t releasedCount_ = 0;     // agreeing positions that OPER treated as differing
  std::vector<bool> kept_;        // per position below span_: part of the signature as a whole byte

  // A walk ahead is shared out in parts: part p walks file p % files over
  // the piece p / files of the block. The background thread takes them in
  // turn, and the comparison takes what is left once it needs the walk.
  static constexpr int32_t PieceSize = 512;
  struct WalkAhead {
    bool started = false;
    int32_t base = 0;
    int32_t count = 0;
    std::vector<const uint8_t*> blocks;
    std::vector<int32_t> held;
    std::vector<decode::CodeSweep::Checkpoint> before;  // of each sweep, to take the walk back
    int parts = 0;
    std::atomic<int> claimed{0};
    std::unique_ptr<std::atomic<int>[]> ended;  // per part
    std::atomic<bool> failed{false};  // a part threw: the others skip their work
  };
  // A file after the first in its mode takes the first file's instructions where it can.
  bool followsLeader(size_t file) const { return file > 0 && modes_[file] == modes_[0]; }
  void walkSweeps(const uint8_t* const* blocks, const int32_t* held, int32_t base, int32_t count);
  bool takeWalkAhead(const uint8_t* const* blocks, const int32_t* held, int32_t base, int32_t count);
  void walkParts();
  void walkPart(int part);
  WalkAhead ahead_;
  // Last, so that it is gone (its task ended) before the sweeps it walks.
  std::unique_ptr<platform::BackgroundTask> background_;
};
