// Message lines: bullet, indentation, extended mode, and the abort of a run.
#pragma once

#include <cstdint>
#include <vector>

#include "support/text.h"

// The state of the message lines of a run.
struct MessageState {
  uint8_t IndentLevel = 0;      // 0..10 steps of two spaces
  bool ExtendedOutput = false;  // copy of the EXT switch
  int32_t DeferredExitCode = 0;         // a failure that let the run go on
  std::vector<Text> DeferredLines = {};  // what the run's end says of it
};

MessageState& Messages();

// 76 bytes C4h: the separator line, also the frame of the banner.
const Text& Separator();
// A blank, the bullet FEh, a blank: the start of every message line.
const Text& Bullet();

void ShowLine(const Text& text);
// A line of the listing in the form of a message line (BIT mode): the same
// bytes, but no message of the run.
void ShowListingLine(const Text& text);
// A message line that belongs to the end of a run: standard error in the
// native text form, the report channel in the DOS form.
void ShowErrorLine(const Text& text);
void ShowNewLine();
void ShowExtended(const Text& text);
void ShowExtNewLine();
void IndentIn();
void IndentOut();

// A failure after which the run goes on (a signature file asked for and not
// written): the run's normal end then says so (the line, unless empty) and
// ends with the code instead of 0. The first code deferred stays.
void DeferFailure(int32_t code, const Text& line);
// At the normal end: the deferred lines, then the end of the run with its code.
void EndDeferredFailure();

// The message, "Aborting Varnoxel", then the end of the run with exit code 149.
[[noreturn]] void AbortRun(const Text& text);

// The OUT file refused: the message and "Aborting Varnoxel" on standard error,
// the file as it was, exit code 149.
[[noreturn]] void RefuseReportFile(const Text& text);

// "SSSSh:OOOOh"
Text SegOfsText(uint16_t segment, uint16_t offset);
