// Message lines: bullet, indentation, extended mode, and the abort of a run.
#pragma once

#include <cstdint>

#include "support/text.h"

// The state of the message lines of a run.
struct MessageState {
  uint8_t IndentLevel = 0;      // 0..10 steps of two spaces
  bool ExtendedOutput = false;  // copy of the EXT switch
};

MessageState& Messages();

// 76 bytes C4h: the separator line, also the frame of the banner.
const Text& Separator();
// A blank, the bullet FEh, a blank: the start of every message line.
const Text& Bullet();

void ShowLine(const Text& text);
// A message line that belongs to the end of a run: standard error in the
// native text form, the report channel in the DOS form.
void ShowErrorLine(const Text& text);
void ShowNewLine();
void ShowExtended(const Text& text);
void ShowExtNewLine();
void IndentIn();
void IndentOut();

// The message, "Aborting Varnoxel", then the end of the run with exit code 149.
[[noreturn]] void AbortRun(const Text& text);

// The OUT file refused: the message and "Aborting Varnoxel" on standard error,
// the file as it was, exit code 149.
[[noreturn]] void RefuseReportFile(const Text& text);

// "SSSSh:OOOOh"
Text SegOfsText(uint16_t segment, uint16_t offset);
