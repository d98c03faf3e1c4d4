/*
 * Ends a run by throwing RunEnded and keeps the steps to run at its end. RunEndSteps takes them
 * last registered first until the chain is empty.
 */
#include "support/XExit.h"

#include <utility>
#include <vector>

namespace {

struct EndStep {
  EndStepId id;
  std::function<void()> run;
};

std::vector<EndStep> chain;
EndStepId nextId = 1;

}  // namespace

void EndRun(int exitCode) { throw RunEnded{exitCode}; }

EndStepId RegisterEndStep(std::function<void()> step) {
  chain.push_back({nextId, std::move(step)});
  return nextId++;
}

void UnregisterEndStep(EndStepId id) {
  for (auto it = chain.begin(); it != chain.end(); ++it) {
    if (it->id == id) {
      chain.erase(it);
      return;
    }
  }
}

int RunEndSteps(int exitCode) {
  while (!chain.empty()) {
    // Taken off the chain before it runs, so that no step can run twice.
    EndStep step = std::move(chain.back());
    chain.pop_back();
    try {
      step.run();
    } catch (const RunEnded& ended) {
      // A step that ends the run itself replaces the exit code, and the remaining steps still run.
      exitCode = ended.exitCode;
    }
  }
  return exitCode;
}

void ResetEndSteps() { chain.clear(); }
