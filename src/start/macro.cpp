/*
 * Runs the macro text as a chain of steps, each starting where the one before it ended. The work
 * is split in two layers: the Examine functions read an instruction and describe the step in a
 * FollowerMove without ending the run for a misfit, and the Follow functions turn that move into a
 * new position, a message and updated file state, or end the run. The file's CurrentRVA is carried
 * from step to step beside the position, so it must be right before the first command runs.
 */
#include "start/macro.h"

#include <array>

#include "files/compared_file.h"
#include "files/file_table.h"
#include "formats/mz_header.h"
#include "options/settings.h"
#include "output/messages.h"
#include "support/little_endian.h"

namespace {

// A compared file of the run, read through its stream; a failed read ends the run.
class RecordFile : public FollowerFile {
 public:
  explicit RecordFile(uint8_t n) : n_(n) {}
  int32_t size() const override { return FileRecord(n_).Size; }
  int64_t realLength() const override { return FileRecord(n_).realLength(); }
  void read(int32_t position, uint8_t* destination, uint16_t count) override {
    // The stream reads from where it stands, so each read seeks first. ExamineFarJump depends on
    // this: it reads its instruction and then a pointer elsewhere in the file.
    SeekFile(n_, position);
    FileRecord(n_).read(destination, count);
  }
  PeSectionTable peSections() const override { return FileRecord(n_).peSections(); }
  const MzHeader& mzHeader() const override { return FileRecord(n_).MZHeader; }

 private:
  uint8_t n_;
};

// Reads `count` bytes of the instruction at the position; bytes past the end of the file read as 0.
template <size_t Size>
std::array<uint8_t, Size> ReadInstruction(FollowerFile& file, int32_t position, uint16_t count) {
  // Starts zeroed, so bytes beyond `count` stay 0. `count` must not exceed Size, because the read
  // writes straight into the array.
  std::array<uint8_t, Size> bytes{};
  file.read(position, bytes.data(), count);
  return bytes;
}

// Whether the end of the file cuts the instruction short, for the followers
// whose cut instruction a signature cannot replay (f, r).
bool CutAt(const FollowerFile& file, int32_t position, int32_t count) {
  // Added in 64 bits so that a position near the int32_t limit cannot wrap. In a file of 100
  // bytes, 5 bytes at 95 are whole (100 > 100 is false), while 5 bytes at 96 are cut.
  return static_cast<int64_t>(position) + count > file.realLength();
}

// A read outside the file: the follower cannot be taken there.
bool Unreadable(const FollowerFile& file, int32_t position, FollowerMove& move) {
  if (!file.isOutOfBounds(position)) return false;
  move.fit = FollowerFit::OutOfFile;
  move.target = position;
  return true;
}

// The followers end the run on a read outside the file as the seek there always has.
FollowerMove Readable(uint8_t n, FollowerMove move) {
  if (move.fit == FollowerFit::OutOfFile) SeekFile(n, move.target);
  return move;
}

void CheckTarget(uint8_t n, int32_t target, const Text& context) { FileRecord(n).checkPosition(target, context); }

void AdvanceRVA(uint8_t n, int32_t distance) {
  ComparedFile& file = FileRecord(n);
  file.CurrentRVA = wrapAdd(file.CurrentRVA, distance);
}

void NoteCut(uint8_t n, const FollowerMove& move) {
  // Only ever sets the flag: one cut step marks the file, and later whole steps do not clear it.
  if (move.cut) FileRecord(n).CutInstruction = true;
}

// Takes the short jumps 74h, 75h, E3h and EBh (two bytes, signed 8-bit distance) and the near E8h
// and E9h (three bytes, 16-bit distance). Distances count from the end of the instruction: EB 10
// at 200h leads to 200h + 2 + 10h = 212h.
FollowerMove ExamineJump(FollowerFile& file, int32_t position, int32_t rva) {
  FollowerMove move;
  if (Unreadable(file, position, move)) return move;
  move.bytes = ReadInstruction<5>(file, position, 3);
  uint8_t opcode = move.bytes[0];
  uint16_t word = le16(move.bytes, 1);
  if (opcode == 0x74 || opcode == 0x75 || opcode == 0xE3 || opcode == 0xEB) {
    move.target = wrapAdd(wrapAdd(position, 2), static_cast<int8_t>(move.bytes[1]));
  } else if (opcode == 0xE8 || opcode == 0xE9) {
    auto displacement = static_cast<int16_t>(word);
    // A backward distance that would reach or pass the start of the file counts as forward.
    if (displacement < 0 && wrapAdd(position, displacement) > 0) {
      // E9 F0 FF at 200h holds -10h, and 200h - 10h is above 0, so the target is 200h + 3 - 10h =
      // 1F3h.
      move.target = wrapAdd(wrapAdd(position, 3), displacement);
    } else {
      // The same bytes at position 5 give 5 - 10h, which is below 0, so the word is added
      // unsigned: 5 + 3 + FFF0h = FFF8h. Whether that lies inside the file is left to the caller's
      // check.
      move.target = wrapAdd(wrapAdd(position, 3), word);
    }
  } else {
    // The fit is still the default WrongBytes here; the bytes already read go back with it.
    return move;
  }
  move.fit = FollowerFit::Fits;
  // The RVA moves by the same distance as the file position, with no look at the section table.
  move.rva = wrapAdd(rva, wrapSub(move.target, position));
  return move;
}

FollowerMove ExamineCall32(FollowerFile& file, int32_t position, int32_t rva) {
  FollowerMove move;
  if (Unreadable(file, position, move)) return move;
  move.bytes = ReadInstruction<5>(file, position, 5);
  // Told apart from other wrong bytes so that FollowCall32 can point the user to "r".
  if (move.bytes[0] == 0xE9) move.fit = FollowerFit::CallNotJump;
  if (move.bytes[0] != 0xE8) return move;
  // The 5 is the instruction's own length, as the displacement counts from its end: E8 10 00 00 00
  // at 100h gives a distance of 15h and the target 115h.
  int32_t distance = wrapAdd(5, les32(move.bytes, 1));
  move.fit = FollowerFit::Fits;
  move.target = wrapAdd(position, distance);
  move.rva = wrapAdd(rva, distance);
  return move;
}

// Unlike ExamineCall32, this applies the displacement to the RVA and then maps the result to a
// file position through the section table, so the jump may lead into a section whose file offset
// and RVA differ by another amount.
FollowerMove ExamineRVAJump(FollowerFile& file, int32_t position, int32_t rva) {
  FollowerMove move;
  if (Unreadable(file, position, move)) return move;
  // A cut instruction can still fit: its missing displacement bytes count as 0, and `cut` is what
  // tells the caller so.
  move.cut = CutAt(file, position, 5);
  move.bytes = ReadInstruction<5>(file, position, 5);
  if (move.bytes[0] != 0xE9) return move;
  move.fit = FollowerFit::Fits;
  move.rva = wrapAdd(rva, wrapAdd(5, les32(move.bytes, 1)));
  move.target = file.peSections().rvaToOffset(move.rva);
  return move;
}

FollowerMove ExamineMovJump(FollowerFile& file, FileKind kind, int32_t position, int32_t rva) {
  FollowerMove move;
  if (Unreadable(file, position, move)) return move;
  move.bytes = ReadInstruction<5>(file, position, 3);
  // B8h through BFh are the MOVs of an immediate value into a 16-bit register, AX through DI.
  if (move.bytes[0] < 0xB8 || move.bytes[0] > 0xBF) return move;
  int32_t value = le16(move.bytes, 1);
  // The value is a distance from here; a COM file's values count from its load address 100h.
  int32_t distance = kind == FileKind::Normal ? value - 0x100 : value;
  move.fit = FollowerFit::Fits;
  // With the value 150h at position 0, a COM file leads to 50h and another kind to 150h. A COM
  // value below 100h gives a negative distance, so the target can fall before the file; the bounds
  // check after this catches it.
  move.target = wrapAdd(position, distance);
  move.rva = wrapAdd(rva, distance);
  return move;
}

// The kind is tested before anything is read, so a COM file gets WrongKind whatever its bytes are.
FollowerMove ExamineLongCall(FollowerFile& file, FileKind kind, int32_t position) {
  FollowerMove move;
  if (kind == FileKind::Normal) {
    move.fit = FollowerFit::WrongKind;
    return move;
  }
  if (Unreadable(file, position, move)) return move;
  move.bytes = ReadInstruction<5>(file, position, 5);
  if (move.bytes[0] != 0x9A) return move;
  int32_t offset = le16(move.bytes, 1);
  int32_t segment = le16(move.bytes, 3);
  move.fit = FollowerFit::Fits;
  // The segment counts in paragraphs of 16 bytes from the end of the EXE header. With a header of
  // 200h bytes, 9A 34 12 10 00 is 0010h:1234h and leads to 200h + 100h + 1234h = 1534h.
  move.target = wrapAdd(wrapAdd(ExeHeaderSize(file.mzHeader()), segment * 16), offset);
  // The target comes from the header and not from a distance, so no RVA is carried on;
  // FollowLongCall stores this 0 as the CurrentRVA.
  move.rva = 0;
  return move;
}

// Follows FF 2E, a far jump through a pointer in memory, in two reads: the instruction gives the
// pointer's address, and the pointer gives offset and segment. The bytes are tested before the
// kind, so an EXE without this instruction gets WrongBytes, not WrongKind.
FollowerMove ExamineFarJump(FollowerFile& file, FileKind kind, int32_t position, int32_t rva) {
  FollowerMove move;
  if (Unreadable(file, position, move)) return move;
  move.cut = CutAt(file, position, 4);
  move.bytes = ReadInstruction<5>(file, position, 4);
  if (move.bytes[0] != 0xFF || move.bytes[1] != 0x2E) return move;
  if (kind != FileKind::Normal) {
    move.fit = FollowerFit::WrongKind;
    return move;
  }
  // The pointer's address counts from the COM file's load address 100h.
  move.pointerPosition = static_cast<int32_t>(le16(move.bytes, 2)) - 0x100;
  if (file.isOutOfBounds(move.pointerPosition)) {
    move.fit = FollowerFit::PointerOutOfFile;
    return move;
  }
  // Either read can be cut by the end of the file, and one is enough to mark the move.
  move.cut = move.cut || CutAt(file, move.pointerPosition, 4);
  move.pointer = ReadInstruction<4>(file, move.pointerPosition, 4);
  // The 10h paragraphs taken off are the 100h bytes before a COM file's code. A pointer
  // 0012h:0020h gives segment 2 and the target 2 * 16 + 20h = 40h. A segment below 10h wraps in 16
  // bits, so it gives a large target and not a negative one.
  auto segment = static_cast<uint16_t>(le16(move.pointer, 2) - 0x10);
  move.fit = FollowerFit::Fits;
  move.target = static_cast<int32_t>(segment) * 16 + le16(move.pointer, 0);
  move.rva = rva;
  return move;
}

FollowerMove ExamineOverlay(FollowerFile& file, FileKind kind, int32_t rva) {
  FollowerMove move;
  if (kind != FileKind::DosExe) {
    move.fit = FollowerFit::WrongKind;
    return move;
  }
  move.fit = FollowerFit::Fits;
  // The step depends on the MZ header alone: no byte is read, and the position the macro has
  // reached plays no part.
  move.target = ExeImageSize(file.mzHeader());
  move.rva = rva;
  return move;
}

// The target is not checked here. A skip may leave the file, and the next follower that reads
// there, or the seek to the final start position, ends the run.
int32_t SkipBytes(uint8_t n, int32_t position, const Text& digits) {
  int32_t count = TextToInt(digits);
  int32_t target = wrapAdd(position, count);
  AdvanceRVA(n, count);
  ShowExtended(cat("Skipping ", IntToText(count), " byte(s) to ", FilePositionText(n, target)));
  return target;
}

int32_t RunCommand(uint8_t n, int32_t position, char command) {
  switch (command) {
    case 'c':
      return FollowLongCall(n, position);
    case 'f':
      return FollowFarJump(n, position);
    case 'j':
      return FollowJump(n, position);
    case 'k':
      return FollowCall32(n, position);
    case 'm':
      return FollowMovJump(n, position);
    case 'o':
      return FollowOverlay(n);
    default:
      // Stands for "r". EvaluateMacro lets only follower letters through, so no other letter
      // arrives here; a new letter needs its own case as well as a place in IsFollowerLetter.
      return FollowRVAJump(n, position);
  }
}

// Keeps the step for the account of the run; returns where it led.
int32_t NoteStep(uint8_t n, const Text& command, int32_t from, int32_t to) {
  FileRecord(n).MacroSteps.push_back({command, from, to});
  return to;
}

}  // namespace

int32_t EvaluateMacro(uint8_t n, int32_t position) {
  const Text& macro = RunSettings().MacroText;
  ShowExtended(cat("evaluating macro commands \"", macro, "\" at ", FilePositionText(n, position), ":"));
  IndentIn();
  for (size_t index = 0; index < macro.size(); ++index) {
    char c = macro[index];
    if (IsDigit(c)) {
      size_t end = index;
      while (end + 1 < macro.size() && IsDigit(macro[end + 1])) ++end;
      // At most 10 digits form one count; the digits after them start the next.
      size_t length = end - index + 1 > 10 ? 10 : end - index + 1;
      Text digits = macro.substr(index, length);
      // `position` is assigned only after NoteStep returns, so the step is noted with the old
      // position as its origin.
      position = NoteStep(n, digits, position, SkipBytes(n, position, digits));
      // One less than the length, because the loop adds 1 itself. For "123456789012" the first
      // count is 1234567890, index moves to 9 and then 10, and "12" is read as the next skip.
      index += length - 1;
    } else if (c == '_') {
      continue;
    } else if (IsFollowerLetter(c)) {
      position = NoteStep(n, Text(1, c), position, RunCommand(n, position, c));
    } else {
      AbortRun(cat("Cannot evaluate this macro. Error at pos ", IntToText(static_cast<int32_t>(index + 1)), " \"",
                   Text(1, c), "\"."));
    }
  }
  IndentOut();
  return position;
}

// Tests the letter no further: one that is not a follower letter is examined as "r", so callers
// check it with IsFollowerLetter first.
FollowerMove ExamineFollower(char letter, FollowerFile& file, FileKind kind, int32_t position, int32_t rva) {
  switch (letter) {
    case 'c':
      return ExamineLongCall(file, kind, position);
    case 'f':
      return ExamineFarJump(file, kind, position, rva);
    case 'j':
      return ExamineJump(file, position, rva);
    case 'k':
      return ExamineCall32(file, position, rva);
    case 'm':
      return ExamineMovJump(file, kind, position, rva);
    case 'o':
      return ExamineOverlay(file, kind, rva);
    default:
      return ExamineRVAJump(file, position, rva);
  }
}

// A trial of the step: the RVA comes in as an argument and the new one goes out in the move, so
// the file's CurrentRVA and its lists of steps stay as they were.
FollowerMove ExamineFollower(char letter, uint8_t n, int32_t position, int32_t rva) {
  RecordFile file(n);
  return ExamineFollower(letter, file, Files().Kind, position, rva);
}

// The target needs its own test because Fits speaks of the instruction and the kind of file, not
// of where the step leads.
bool FollowerLands(const FollowerFile& file, const FollowerMove& move) {
  return move.fit == FollowerFit::Fits && !file.isOutOfBounds(move.target);
}

bool FollowerLands(uint8_t n, const FollowerMove& move) { return FollowerLands(RecordFile(n), move); }

bool IsFollowerLetter(char c) {
  return c == 'c' || c == 'f' || c == 'j' || c == 'k' || c == 'm' || c == 'o' || c == 'r';
}

int32_t FollowJump(uint8_t n, int32_t position) {
  ComparedFile& file = FileRecord(n);
  FollowerMove move = Readable(n, ExamineFollower('j', n, position, file.CurrentRVA));
  // Readable has already dealt with a position outside the file, so what is left here is an
  // instruction of another kind.
  if (move.fit != FollowerFit::Fits) file.abortAt(cat("does not have ", "any ", "unconditional jump/call"), position);
  file.CurrentRVA = move.rva;
  file.JumpSteps.push_back({move.bytes[0], position, move.target});
  ShowExtended(cat("Jump (", HexByte(move.bytes[0]), "h ", HexWord(le16(move.bytes, 1)), "h) from ",
                   FilePositionText(n, position), " to ", FilePositionText(n, move.target)));
  // Checked last, after the step is recorded and shown, so the output names the jump even when its
  // target ends the run.
  CheckTarget(n, move.target, cat("Jump #", "1", " is invalid."));
  return move.target;
}

int32_t FollowCall32(uint8_t n, int32_t position) {
  ComparedFile& file = FileRecord(n);
  FollowerMove move = Readable(n, ExamineFollower('k', n, position, file.CurrentRVA));
  // Must come before the general test below, which would also catch this case and hide the hint.
  if (move.fit == FollowerFit::CallNotJump) AbortRun(cat("Found E9h - use ", "\"r\"", " instead of ", "\"k\"", "."));
  if (move.fit != FollowerFit::Fits) {
    file.abortAt(cat("does not have ", "any ", "unconditional 32 bit jump/call"), position);
  }
  file.CurrentRVA = move.rva;
  ShowExtended(cat("32 bit jmp from ", FilePositionText(n, position), " to ", FilePositionText(n, move.target)));
  CheckTarget(n, move.target, cat("32 Bit jump #", "1", " is invalid."));
  return move.target;
}

int32_t FollowRVAJump(uint8_t n, int32_t position) {
  ComparedFile& file = FileRecord(n);
  FollowerMove move = Readable(n, ExamineFollower('r', n, position, file.CurrentRVA));
  // Noted before the fit is judged, so a cut instruction marks the file even if the run goes on to
  // end here.
  NoteCut(n, move);
  if (move.fit != FollowerFit::Fits) {
    file.abortAt(cat("does not have ", "any ", "unconditional 32 bit RVA jump/call"), position);
  }
  file.CurrentRVA = move.rva;
  // Each RVA reached through the section table is kept, one entry per "r" step.
  file.MappedRVAs.push_back(file.CurrentRVA);
  ShowExtended(cat("32 bit RVA jmp from ", FilePositionText(n, position), " to ", FilePositionText(n, move.target)));
  CheckTarget(n, move.target, cat("32 Bit RVA jump #", "1", " is invalid."));
  return move.target;
}

int32_t FollowMovJump(uint8_t n, int32_t position) {
  ComparedFile& file = FileRecord(n);
  FollowerMove move = Readable(n, ExamineFollower('m', n, position, file.CurrentRVA));
  // Taken before the fit is tested, as the message for a wrong instruction names the opcode found;
  // the move carries the bytes in that case too.
  uint8_t opcode = move.bytes[0];
  if (move.fit != FollowerFit::Fits) {
    file.abortAt(cat("- unsupported ", "\"", "MOV reg, value", "\"", " command was found ", HexByte(opcode), "h"), position);
  }
  file.CurrentRVA = move.rva;
  ShowExtended(cat("MOV jump (", HexByte(opcode), "h)", " to ", FilePositionText(n, move.target)));
  CheckTarget(n, move.target, cat("MOV jump (", HexByte(opcode), "h) is invalid."));
  return move.target;
}

int32_t FollowLongCall(uint8_t n, int32_t position) {
  ComparedFile& file = FileRecord(n);
  FollowerMove move = Readable(n, ExamineFollower('c', n, position, file.CurrentRVA));
  if (move.fit == FollowerFit::WrongKind) AbortRun(cat("Long call macro (", "\"c\"", ") is not available for COM files."));
  if (move.fit != FollowerFit::Fits) {
    file.abortAt(cat("does not have a long call at pos ", FilePositionText(n, position)), position);
  }
  file.CurrentRVA = move.rva;
  ShowExtended(cat("Long call (9Ah) to ", FilePositionText(n, move.target)));
  CheckTarget(n, move.target, cat("Long call (", HexByte(move.bytes[0]), "h) is invalid."));
  return move.target;
}

// The misfits are handled in the order ExamineFarJump finds them: bytes, kind, then pointer.
// CurrentRVA is left alone, since this step does not change it.
int32_t FollowFarJump(uint8_t n, int32_t position) {
  ComparedFile& file = FileRecord(n);
  FollowerMove move = Readable(n, ExamineFollower('f', n, position, file.CurrentRVA));
  NoteCut(n, move);
  if (move.fit == FollowerFit::WrongBytes) {
    file.abortAt(cat("does not contain a far call at pos ", FilePositionText(n, position)), position);
  }
  if (move.fit == FollowerFit::WrongKind) AbortRun("Far jump is not implemented for EXE files.");
  // Shown before the pointer is judged, so the output says where it was sought. `pointerPosition`
  // is set both for a fit and for a pointer outside the file.
  ShowExtended(cat("jump goes to ", FilePositionText(n, move.pointerPosition), "h"));
  // A pointer outside the file ends the run as the seek there always has.
  if (move.fit == FollowerFit::PointerOutOfFile) SeekFile(n, move.pointerPosition);
  auto segment = static_cast<uint16_t>(le16(move.pointer, 2) - 0x10);
  ShowExtended(cat("found target address ", SegOfsText(segment, le16(move.pointer, 0))));
  Text opcodeWord = HexWord(le16(move.bytes, 0));
  ShowExtended(cat("far jump (", opcodeWord, "h) to ", FilePositionText(n, move.target)));
  CheckTarget(n, move.target, cat("Far jump (", opcodeWord, "h) is invalid."));
  return move.target;
}

int32_t FollowOverlay(uint8_t n) {
  // The 0 is a filler, as an overlay step ignores the position. Nothing is read, so the move
  // cannot be OutOfFile and Readable is not needed.
  FollowerMove move = ExamineFollower('o', n, 0, FileRecord(n).CurrentRVA);
  if (move.fit != FollowerFit::Fits) AbortRun("Overlays are only supported for DOS EXE");
  ShowExtended(cat("Found overlay position ", FilePositionText(n, move.target)));
  CheckTarget(n, move.target, "Overlay position is not valid");
  return move.target;
}
