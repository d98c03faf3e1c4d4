/*
 * Keeps one Progress record that three calls share: StartProgress resets it and decides once
 * whether a line is wanted, ShowProgress draws when enough time has passed, and EndProgress erases
 * what was drawn. Line builds the whole text with its terminal codes, and Write sends it in one
 * call. StartProgress has to come first, because `wanted` is false until then and ShowProgress
 * returns at once.
 */
#include "output/progress.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "support/run_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto ShowAfter = std::chrono::seconds(1);
constexpr auto RedrawEvery = std::chrono::milliseconds(200);

struct Progress {
  bool wanted = false;
  bool shown = false;
  int64_t total = 0;
  Clock::time_point started;
  Clock::time_point drawn;
};

RunScoped<Progress> progress;

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

std::string Line(int64_t done, int64_t total, double seconds) {
  // Zero seconds gives rate 0, which also leaves out the time left, so nothing is divided by zero.
  // With 50,000,000 of 200,000,000 bytes done after 2 s, the rate is 25.0 MB/s and 6 s are left.
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string line = "compared " + Megabytes(static_cast<double>(done)) + " of " +
                     Megabytes(static_cast<double>(total)) + ", " + Megabytes(rate) + "/s";
  if (rate > 0 && total > done) {
    char left[32];
    std::snprintf(left, sizeof left, ", %.0f s left", static_cast<double>(total - done) / rate);
    line += left;
  }
  // Back to the start of the line, the text, the rest of the old text cleared.
  return "\r" + line + "\x1b[K";
}

void Write(const std::string& text) { platform::WriteStderr(text.data(), text.size()); }

}  // namespace

void StartProgress(int64_t total, bool listingOnThatTerminal) {
  Progress& state = progress.get();
  state = Progress();
  state.wanted = !listingOnThatTerminal && platform::StderrIsTerminal();
  state.total = total;
  state.started = state.drawn = Clock::now();
}

void ShowProgress(int64_t done) {
  Progress& state = progress.get();
  if (!state.wanted) return;
  Clock::time_point now = Clock::now();
  // The first draw waits for ShowAfter alone; RedrawEvery counts from the last draw and applies
  // once `shown` is set.
  if (now - state.started < ShowAfter || (state.shown && now - state.drawn < RedrawEvery)) return;
  std::chrono::duration<double> seconds = now - state.started;
  Write(Line(done, state.total, seconds.count()));
  state.shown = true;
  state.drawn = now;
}

void EndProgress() {
  Progress& state = progress.get();
  if (state.shown) Write("\r\x1b[K");
  state.shown = false;
  state.wanted = false;
}
