// The macro language of the MACRO option and the jump and call followers
// behind its command letters. Each follower returns the new position or ends the run.
#pragma once

#include <array>
#include <cstdint>

#include "files/file_table.h"
#include "formats/mz_header.h"
#include "formats/pe_sections.h"

int32_t EvaluateMacro(uint8_t n, int32_t position);

int32_t FollowJump(uint8_t n, int32_t position);      // "j"
int32_t FollowCall32(uint8_t n, int32_t position);    // "k"
int32_t FollowRVAJump(uint8_t n, int32_t position);   // "r"
int32_t FollowMovJump(uint8_t n, int32_t position);   // "m"
int32_t FollowLongCall(uint8_t n, int32_t position);  // "c"
int32_t FollowFarJump(uint8_t n, int32_t position);   // "f"
int32_t FollowOverlay(uint8_t n);                     // "o"

// Whether a follower can be taken at a position, and where it leads, decided
// without ending the run: the followers above and the macro search both ask it.
enum class FollowerFit : uint8_t {
  Fits,
  WrongBytes,  // the instruction there is not the follower's
  WrongKind,   // the follower is not available for the run's kind of file
  CallNotJump, // "k" found the RVA jump E9h ("r" takes it)
  OutOfFile,   // the bytes to read lie outside the file (target: where)
  PointerOutOfFile,  // "f": the far pointer lies outside the file
};

struct FollowerMove {
  FollowerFit fit = FollowerFit::WrongBytes;
  std::array<uint8_t, 5> bytes{};    // the instruction as read
  std::array<uint8_t, 4> pointer{};  // "f": the far pointer the instruction names
  int32_t pointerPosition = 0;       // "f": where that pointer stands
  int32_t target = 0;
  int32_t rva = 0;   // the file's current RVA after the step
  bool cut = false;  // "f", "r": the end of the file cut an instruction read short
};

// What a follower reads of a file: a compared file of the run, or a file of
// the clean set (read where it stands, a read that fails noted by the reader).
class FollowerFile {
 public:
  virtual ~FollowerFile() = default;
  virtual int32_t size() const = 0;  // positions 0 through size() lie inside the file
  virtual int64_t realLength() const = 0;
  // `count` bytes at a position inside the file; bytes past its end read as 0.
  virtual void read(int32_t position, uint8_t* destination, uint16_t count) = 0;
  virtual PeSectionTable peSections() const = 0;
  virtual const MzHeader& mzHeader() const = 0;
  bool isOutOfBounds(int32_t position) const { return position < 0 || position > size(); }
};

// The follower `letter` at the position of file n whose current RVA is rva.
FollowerMove ExamineFollower(char letter, uint8_t n, int32_t position, int32_t rva);
// The same in any file whose kind is `kind`.
FollowerMove ExamineFollower(char letter, FollowerFile& file, FileKind kind, int32_t position, int32_t rva);
// True when the follower fits and its target lies inside the file.
bool FollowerLands(uint8_t n, const FollowerMove& move);
bool FollowerLands(const FollowerFile& file, const FollowerMove& move);
bool IsFollowerLetter(char c);
