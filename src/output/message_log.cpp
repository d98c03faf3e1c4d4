/*
 * Keeps the lines of message texts for the run, but only from the call of KeepMessageLog on; what
 * is logged earlier is dropped.
 */
#include "output/message_log.h"

#include "support/run_state.h"

namespace {

struct MessageLog {
  bool kept = false;
  std::vector<Text> lines;
};

RunScoped<MessageLog> messageLog;

}  // namespace

void KeepMessageLog() { messageLog.get().kept = true; }

void LogMessage(std::string_view text) {
  MessageLog& log = messageLog.get();
  if (!log.kept) return;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find_first_of("\r\n", from);
    if (end == std::string_view::npos) end = text.size();
    if (end > from) log.lines.emplace_back(text.substr(from, end - from));
    // After the CR of a CR LF the next piece is empty, so it adds no line.
    from = end + 1;
  }
}

const std::vector<Text>& LoggedMessages() { return messageLog.get().lines; }
