/*
 * Keeps the end-of-run steps and the closing step in one run-scoped object, so a new run starts
 * with an empty chain and ids from 1 again. Steps are appended when registered and taken from the
 * back when run.
 */
#include "support/run_end.h"

#include <utility>
#include <vector>

#include "support/run_state.h"

namespace {

struct EndStep {
  EndStepId id;
  std::function<void()> run;
};

struct EndChain {
  std::vector<EndStep> steps;
  EndStepId nextId = 1;
  std::function<void(int)> closing;
};

RunScoped<EndChain> endChain;

std::vector<EndStep>& Steps() { return endChain.get().steps; }

}  // namespace

void EndRun(int exitCode) { throw RunEnded{exitCode}; }

EndStepId RegisterEndStep(std::function<void()> step) {
  EndChain& chain = endChain.get();
  chain.steps.push_back({chain.nextId, std::move(step)});
  return chain.nextId++;
}

void UnregisterEndStep(EndStepId id) {
  std::vector<EndStep>& steps = Steps();
  for (auto it = steps.begin(); it != steps.end(); ++it) {
    if (it->id == id) {
      steps.erase(it);
      return;
    }
  }
}

void SetClosingStep(std::function<void(int exitCode)> step) { endChain.get().closing = std::move(step); }

int RunEndSteps(int exitCode) {
  std::vector<EndStep>& steps = Steps();
  // The chain is tested anew each round, so a step that a running step registers runs next.
  while (!steps.empty()) {
    // Taken off the chain before it runs, so that no step can run twice.
    EndStep step = std::move(steps.back());
    steps.pop_back();
    try {
      step.run();
    } catch (const RunEnded& ended) {
      exitCode = ended.exitCode;
    }
  }
  // Taken out before the call, so a second RunEndSteps does not repeat it; a moved-from
  // std::function is unspecified, hence the explicit null.
  std::function<void(int)> closing = std::move(endChain.get().closing);
  endChain.get().closing = nullptr;
  if (closing) {
    try {
      closing(exitCode);
    } catch (const RunEnded& ended) {
      exitCode = ended.exitCode;
    }
  }
  return exitCode;
}
