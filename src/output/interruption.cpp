/*
 * Ends the run at a checkpoint when an interrupt is recorded, and keeps its signal so that
 * InterruptOfRun can name it.
 */
#include "output/interruption.h"

#include "platform/platform.h"
#include "support/run_end.h"
#include "support/run_state.h"

namespace {

struct InterruptState {
  int signal = 0;  // the one that ended the run
};

RunScoped<InterruptState> interruptState;

}  // namespace

void EndIfInterrupted() {
  int signal = platform::PendingInterrupt();
  if (signal == 0) return;
  interruptState.get().signal = signal;
  // Signal 2, for instance, ends the run with 130.
  EndRun(128 + signal);
}

bool InterruptPending() { return platform::PendingInterrupt() != 0; }

Text InterruptOfRun() {
  int signal = interruptState.get().signal;
  return signal == 0 ? Text() : Text(platform::InterruptName(signal));
}
