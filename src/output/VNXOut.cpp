/*
 * Writes the run's message lines through OutWrite, each with a bullet and two blanks per
 * indentation level. IndentLevel and ExtendedOutput are shared by all callers until ResetMessages
 * restores them.
 */
#include "output/VNXOut.h"

#include "output/XWrite.h"
#include "support/XExit.h"

uint8_t IndentLevel = 0;
bool ExtendedOutput = false;

const Text& Separator() {
  static const Text separator(76, '\xC4');
  return separator;
}

const Text& Bullet() {
  static const Text bullet = " \xFE ";
  return bullet;
}

void ShowLine(const Text& text) {
  // The text is cut, never the line end: bullet, indentation, text and CR LF fit 255.
  Text indent(2u * IndentLevel, ' ');
  // At the deepest level this leaves 255 - 3 - 20 - 2 = 230 characters.
  size_t room = MaxTextLength - Bullet().size() - indent.size() - 2;
  OutWrite(Bullet() + indent + CutText(text, room) + "\r\n");
}

void ShowNewLine() { OutWrite("\r\n"); }

void ShowExtended(const Text& text) {
  if (ExtendedOutput) ShowLine(text);
}

void ShowExtNewLine() {
  if (ExtendedOutput) ShowNewLine();
}

void IndentIn() {
  // The cap also keeps the unsigned room in ShowLine from wrapping below zero.
  if (IndentLevel < 10) ++IndentLevel;
}

void IndentOut() {
  // Without this test the unsigned level would wrap from 0 to 255.
  if (IndentLevel > 0) --IndentLevel;
}

void AbortRun(const Text& text) {
  ShowLine(text);
  ShowLine("Aborting Varnoxel");
  EndRun(149);
}

Text SegOfsText(uint16_t segment, uint16_t offset) {
  return cat(HexWord(segment), "h:", HexWord(offset), "h");
}

void ResetMessages() {
  IndentLevel = 0;
  ExtendedOutput = false;
}
