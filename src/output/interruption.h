// An interrupt of the run (SIGINT, SIGTERM, SIGHUP; Ctrl-C on Windows). The
// platform only records it; the run ends at its next checkpoint through the
// one way of ending a run, so that its end-of-run steps still run: the
// temporaries are removed, no written file takes its name, and the JSON report
// says so.
#pragma once

#include "support/text.h"

// A checkpoint: ends the run with 128 + the signal's number when an interrupt
// has been recorded.
void EndIfInterrupted();
// True once an interrupt has been recorded, before its checkpoint too.
bool InterruptPending();
// The name of the signal that ended the run at a checkpoint ("SIGINT"); empty
// for a run that no interrupt ended.
Text InterruptOfRun();
