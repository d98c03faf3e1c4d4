#include "start/macro.h"

#include <array>

#include "files/compared_file.h"
#include "files/file_table.h"
#include "formats/mz_header.h"
#include "options/settings.h"
#include "output/messages.h"
#include "support/little_endian.h"

namespace {

// Reads the instruction at the position; bytes past the end of the file read as 0.
template <size_t Count>
std::array<uint8_t, Count> ReadInstruction(uint8_t n, int32_t position) {
  std::array<uint8_t, Count> bytes{};
  SeekFile(n, position);
  FileRecord(n).read(bytes.data(), static_cast<uint16_t>(Count));
  return bytes;
}

// The same for the followers whose cut instruction a signature cannot replay
// (f, r): the file remembers that the end of the file cut one short.
template <size_t Count>
std::array<uint8_t, Count> ReadInstructionNotingCut(uint8_t n, int32_t position) {
  ComparedFile& file = FileRecord(n);
  if (static_cast<int64_t>(position) + static_cast<int64_t>(Count) > file.realLength()) file.CutInstruction = true;
  return ReadInstruction<Count>(n, position);
}

void CheckTarget(uint8_t n, int32_t target, const Text& context) { FileRecord(n).checkPosition(target, context); }

void AdvanceRVA(uint8_t n, int32_t distance) {
  ComparedFile& file = FileRecord(n);
  file.CurrentRVA = wrapAdd(file.CurrentRVA, distance);
}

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
      return FollowRVAJump(n, position);
  }
}

// Keeps the step for the account of the run; returns where it led.
int32_t NoteStep(uint8_t n, const Text& command, int32_t from, int32_t to) {
  FileRecord(n).MacroSteps.push_back({command, from, to});
  return to;
}

bool IsCommand(char c) {
  return c == 'c' || c == 'f' || c == 'j' || c == 'k' || c == 'm' || c == 'o' || c == 'r';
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
      position = NoteStep(n, digits, position, SkipBytes(n, position, digits));
      index += length - 1;
    } else if (c == '_') {
      continue;
    } else if (IsCommand(c)) {
      position = NoteStep(n, Text(1, c), position, RunCommand(n, position, c));
    } else {
      AbortRun(cat("Cannot evaluate this macro. Error at pos ", IntToText(static_cast<int32_t>(index + 1)), " \"",
                   Text(1, c), "\"."));
    }
  }
  IndentOut();
  return position;
}

int32_t FollowJump(uint8_t n, int32_t position) {
  auto bytes = ReadInstruction<3>(n, position);
  uint8_t opcode = bytes[0];
  uint16_t word = le16(bytes, 1);
  int32_t target = 0;
  if (opcode == 0x74 || opcode == 0x75 || opcode == 0xE3 || opcode == 0xEB) {
    target = wrapAdd(wrapAdd(position, 2), static_cast<int8_t>(bytes[1]));
  } else if (opcode == 0xE8 || opcode == 0xE9) {
    auto displacement = static_cast<int16_t>(word);
    // A backward distance that would reach or pass the start of the file counts as forward.
    if (displacement < 0 && wrapAdd(position, displacement) > 0) {
      target = wrapAdd(wrapAdd(position, 3), displacement);
    } else {
      target = wrapAdd(wrapAdd(position, 3), word);
    }
  } else {
    FileRecord(n).abortAt(cat("does not have ", "any ", "unconditional jump/call"), position);
  }
  AdvanceRVA(n, wrapSub(target, position));
  FileRecord(n).JumpSteps.push_back({opcode, position, target});
  ShowExtended(cat("Jump (", HexByte(opcode), "h ", HexWord(word), "h) from ", FilePositionText(n, position), " to ",
                   FilePositionText(n, target)));
  CheckTarget(n, target, cat("Jump #", "1", " is invalid."));
  return target;
}

int32_t FollowCall32(uint8_t n, int32_t position) {
  auto bytes = ReadInstruction<5>(n, position);
  int32_t displacement = les32(bytes, 1);
  if (bytes[0] == 0xE9) AbortRun(cat("Found E9h - use ", "\"r\"", " instead of ", "\"k\"", "."));
  if (bytes[0] != 0xE8) {
    FileRecord(n).abortAt(cat("does not have ", "any ", "unconditional 32 bit jump/call"), position);
  }
  int32_t distance = wrapAdd(5, displacement);
  int32_t target = wrapAdd(position, distance);
  AdvanceRVA(n, distance);
  ShowExtended(cat("32 bit jmp from ", FilePositionText(n, position), " to ", FilePositionText(n, target)));
  CheckTarget(n, target, cat("32 Bit jump #", "1", " is invalid."));
  return target;
}

int32_t FollowRVAJump(uint8_t n, int32_t position) {
  auto bytes = ReadInstructionNotingCut<5>(n, position);
  if (bytes[0] != 0xE9) {
    FileRecord(n).abortAt(cat("does not have ", "any ", "unconditional 32 bit RVA jump/call"), position);
  }
  ComparedFile& file = FileRecord(n);
  AdvanceRVA(n, wrapAdd(5, les32(bytes, 1)));
  int32_t target = file.peSections().rvaToOffset(file.CurrentRVA);
  file.MappedRVAs.push_back(file.CurrentRVA);
  ShowExtended(cat("32 bit RVA jmp from ", FilePositionText(n, position), " to ", FilePositionText(n, target)));
  CheckTarget(n, target, cat("32 Bit RVA jump #", "1", " is invalid."));
  return target;
}

int32_t FollowMovJump(uint8_t n, int32_t position) {
  auto bytes = ReadInstruction<3>(n, position);
  uint8_t opcode = bytes[0];
  if (opcode < 0xB8 || opcode > 0xBF) {
    FileRecord(n).abortAt(
        cat("- unsupported ", "\"", "MOV reg, value", "\"", " command was found ", HexByte(opcode), "h"), position);
  }
  int32_t value = le16(bytes, 1);
  // The value is a distance from here; a COM file's values count from its load address 100h.
  int32_t distance = Files().Kind == FileKind::Normal ? value - 0x100 : value;
  int32_t target = wrapAdd(position, distance);
  AdvanceRVA(n, distance);
  ShowExtended(cat("MOV jump (", HexByte(opcode), "h)", " to ", FilePositionText(n, target)));
  CheckTarget(n, target, cat("MOV jump (", HexByte(opcode), "h) is invalid."));
  return target;
}

int32_t FollowLongCall(uint8_t n, int32_t position) {
  if (Files().Kind == FileKind::Normal) {
    AbortRun(cat("Long call macro (", "\"c\"", ") is not available for COM files."));
  }
  auto bytes = ReadInstruction<5>(n, position);
  ComparedFile& file = FileRecord(n);
  if (bytes[0] != 0x9A) {
    file.abortAt(cat("does not have a long call at pos ", FilePositionText(n, position)), position);
  }
  file.CurrentRVA = 0;
  int32_t offset = le16(bytes, 1);
  int32_t segment = le16(bytes, 3);
  int32_t target = wrapAdd(wrapAdd(ExeHeaderSize(file.MZHeader), segment * 16), offset);
  ShowExtended(cat("Long call (9Ah) to ", FilePositionText(n, target)));
  CheckTarget(n, target, cat("Long call (", HexByte(bytes[0]), "h) is invalid."));
  return target;
}

int32_t FollowFarJump(uint8_t n, int32_t position) {
  auto bytes = ReadInstructionNotingCut<4>(n, position);
  if (bytes[0] != 0xFF || bytes[1] != 0x2E) {
    FileRecord(n).abortAt(cat("does not contain a far call at pos ", FilePositionText(n, position)), position);
  }
  if (Files().Kind != FileKind::Normal) AbortRun("Far jump is not implemented for EXE files.");
  // The pointer's address counts from the COM file's load address 100h.
  int32_t pointerPosition = static_cast<int32_t>(le16(bytes, 2)) - 0x100;
  ShowExtended(cat("jump goes to ", FilePositionText(n, pointerPosition), "h"));
  auto pointer = ReadInstructionNotingCut<4>(n, pointerPosition);
  uint16_t offset = le16(pointer, 0);
  auto segment = static_cast<uint16_t>(le16(pointer, 2) - 0x10);
  ShowExtended(cat("found target address ", SegOfsText(segment, offset)));
  int32_t target = static_cast<int32_t>(segment) * 16 + offset;
  Text opcodeWord = HexWord(le16(bytes, 0));
  ShowExtended(cat("far jump (", opcodeWord, "h) to ", FilePositionText(n, target)));
  CheckTarget(n, target, cat("Far jump (", opcodeWord, "h) is invalid."));
  return target;
}

int32_t FollowOverlay(uint8_t n) {
  if (Files().Kind != FileKind::DosExe) AbortRun("Overlays are only supported for DOS EXE");
  int32_t target = ExeImageSize(FileRecord(n).MZHeader);
  ShowExtended(cat("Found overlay position ", FilePositionText(n, target)));
  CheckTarget(n, target, "Overlay position is not valid");
  return target;
}
