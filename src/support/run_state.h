// Run-wide state: each piece of it is one object that a run builds afresh.
//
// A holder gives its object to every caller of the current run and builds a
// new one, from the constructor's start-up values, the first time it is asked
// for in a new run. So a new run needs no list of resets: StartFreshRun is all.
#pragma once

#include <cstdint>
#include <memory>

// The number of the current run: the one counter behind every holder.
inline uint64_t& RunNumber() {
  static uint64_t number = 1;
  return number;
}

// Starts a new run: every RunScoped object is built anew on its next use (and
// the previous run's object is destroyed then).
inline void StartFreshRun() { ++RunNumber(); }

template <typename State>
class RunScoped {
 public:
  State& get() {
    uint64_t run = RunNumber();
    if (!state_ || run_ != run) {
      state_.reset();
      state_ = std::make_unique<State>();
      run_ = run;
    }
    return *state_;
  }

 private:
  std::unique_ptr<State> state_;
  uint64_t run_ = 0;
};
