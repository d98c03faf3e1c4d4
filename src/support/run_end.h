// The end of a run: one exception type carries the exit code from wherever the
// run ends to the entry point, which then runs the registered end-of-run steps,
// last registered first.
#pragma once

#include <cstdint>
#include <functional>

struct RunEnded {
  int exitCode;
};

// Ends the run with the exit code: throws RunEnded.
[[noreturn]] void EndRun(int exitCode);

using EndStepId = uint32_t;

// Adds a step to the end-of-run chain; the id takes it out again.
EndStepId RegisterEndStep(std::function<void()> step);
void UnregisterEndStep(EndStepId id);

// The step that runs after every other end-of-run step, with the exit code the
// run ends with (a report of the whole run, the exit code included). One at a
// time: a later call replaces it.
void SetClosingStep(std::function<void(int exitCode)> step);

// Runs every registered step once, last registered first, and empties the chain;
// then the closing step, once. An end raised inside a step sets the exit code;
// the remaining steps still run.
int RunEndSteps(int exitCode);
