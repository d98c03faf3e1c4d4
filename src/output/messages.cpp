/*
 * Builds message lines from bullet, indentation and text, and passes them to the channel or, at
 * the end of a run, to WriteErrorText. Message lines are logged without their decoration on the
 * way, listing lines are not. The indentation and the deferred failures live in one MessageState
 * per run, which EndDeferredFailure reads at the end.
 */
#include "output/messages.h"

#include "output/channel.h"
#include "output/message_log.h"
#include "support/run_end.h"
#include "support/run_state.h"

namespace {

RunScoped<MessageState> messages;

}  // namespace

MessageState& Messages() { return messages.get(); }

const Text& Separator() {
  static const Text separator(76, '\xC4');
  return separator;
}

const Text& Bullet() {
  static const Text bullet = " \xFE ";
  return bullet;
}

namespace {

Text MessageLine(const Text& text) {
  // The text is cut, never the line end: bullet, indentation, text and CR LF fit 255.
  Text indent(2u * Messages().IndentLevel, ' ');
  // At level 2 the room is 255 - 3 - 4 - 2 = 246 bytes.
  size_t room = MaxTextLength - Bullet().size() - indent.size() - 2;
  return Bullet() + indent + CutText(text, room) + "\r\n";
}

// The line as written, and its text as shown in the log of messages.
Text LoggedMessageLine(const Text& text) {
  Text line = MessageLine(text);
  // This must equal what MessageLine puts before the text; the further 2 is the CR LF. The log
  // thus gets the text as cut.
  size_t decoration = Bullet().size() + 2u * Messages().IndentLevel;
  LogMessage(std::string_view(line).substr(decoration, line.size() - decoration - 2));
  return line;
}

}  // namespace

void ShowLine(const Text& text) { OutWrite(LoggedMessageLine(text)); }

void ShowListingLine(const Text& text) { OutWrite(MessageLine(text)); }

void ShowErrorLine(const Text& text) { WriteErrorText(LoggedMessageLine(text)); }

void ShowNewLine() { OutWrite("\r\n"); }

void ShowExtended(const Text& text) {
  if (Messages().ExtendedOutput) ShowLine(text);
}

void ShowExtNewLine() {
  if (Messages().ExtendedOutput) ShowNewLine();
}

void IndentIn() {
  uint8_t& level = Messages().IndentLevel;
  // The cap keeps the indentation at 20 blanks or fewer, so MessageLine has at least 230 bytes
  // left for the text.
  if (level < 10) ++level;
}

void IndentOut() {
  uint8_t& level = Messages().IndentLevel;
  if (level > 0) --level;
}

void DeferFailure(int32_t code, const Text& line) {
  MessageState& state = Messages();
  // A later failure leaves the code alone but still adds its line below.
  if (state.DeferredExitCode == 0) state.DeferredExitCode = code;
  if (!line.empty()) state.DeferredLines.push_back(line);
}

void EndDeferredFailure() {
  MessageState& state = Messages();
  if (state.DeferredExitCode == 0) return;
  for (const Text& line : state.DeferredLines) ShowErrorLine(line);
  EndRun(state.DeferredExitCode);
}

void AbortRun(const Text& text) {
  ShowErrorLine(text);
  ShowErrorLine("Aborting Varnoxel");
  EndRun(149);
}

void RefuseReportFile(const Text& text) {
  // These lines go out through RefuseOutFile and not through ShowErrorLine, so they are logged
  // here and given their bullets by hand, without indentation.
  LogMessage(text);
  LogMessage("Aborting Varnoxel");
  RefuseOutFile(cat(Bullet(), text) + "\r\n" + Bullet() + "Aborting Varnoxel\r\n");
}

Text SegOfsText(uint16_t segment, uint16_t offset) {
  return cat(HexWord(segment), "h:", HexWord(offset), "h");
}
