#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/background_task.h"

namespace platform {
namespace {

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Returns the phase once it is no longer `seen`. The other side mostly
// answers within a block's work, tens of microseconds: spinning that long
// saves both sides the system calls of sleeping and waking, which cost more
// than the work on a virtual machine; after it, the thread sleeps. Without
// `spin` it sleeps at once.
int AwaitChange(const std::atomic<int>& phase, int seen, bool spin = true) {
  if (spin) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(200);
    for (unsigned spins = 1;; ++spins) {
      int now = phase.load(std::memory_order_acquire);
      if (now != seen) return now;
      if (spins % 64 == 0 && Clock::now() >= until) break;
      Pause();
    }
  }
  int now = phase.load(std::memory_order_acquire);
  while (now == seen) {
    phase.wait(seen, std::memory_order_acquire);
    now = phase.load(std::memory_order_acquire);
  }
  return now;
}

}  // namespace

// The thread and the caller hand the task back and forth through one atomic value.
struct BackgroundTask::State {
  enum Phase : int { Idle, Posted, Done, Quit };
  std::atomic<int> phase{Idle};
  std::function<void()> task;
  std::exception_ptr failure;
  std::thread thread;
  bool threaded = false;
  bool spinsWhenIdle = true;

  void serve() {
    int seen = phase.load(std::memory_order_acquire);
    for (;;) {
      while (seen != Posted && seen != Quit) seen = AwaitChange(phase, seen, spinsWhenIdle);
      if (seen == Quit) return;
      try {
        task();
      } catch (...) {
        failure = std::current_exception();
      }
      phase.store(Done, std::memory_order_release);
      phase.notify_all();
      seen = Done;
    }
  }
};

BackgroundTask::BackgroundTask(Idle idle) : state_(std::make_unique<State>()) {
  state_->spinsWhenIdle = idle == Idle::Spins;
  try {
    state_->thread = std::thread([state = state_.get()] { state->serve(); });
    state_->threaded = true;
  } catch (const std::system_error&) {
    state_->threaded = false;  // tasks run on the calling thread
  }
}

BackgroundTask::~BackgroundTask() {
  if (!state_->threaded) return;
  if (state_->phase.load(std::memory_order_acquire) == State::Posted) AwaitChange(state_->phase, State::Posted);
  state_->phase.store(State::Quit, std::memory_order_release);
  state_->phase.notify_all();
  state_->thread.join();
}

void BackgroundTask::start(std::function<void()> task) {
  state_->task = std::move(task);
  state_->failure = nullptr;
  if (!state_->threaded) {
    try {
      state_->task();
    } catch (...) {
      state_->failure = std::current_exception();
    }
    return;
  }
  state_->phase.store(State::Posted, std::memory_order_release);
  state_->phase.notify_all();
}

void BackgroundTask::wait() {
  if (state_->threaded) {
    if (state_->phase.load(std::memory_order_acquire) == State::Posted) {
      AwaitChange(state_->phase, State::Posted, state_->spinsWhenIdle);
    }
  }
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

void RaiseFlag(std::atomic<int>& flag) {
  flag.store(1, std::memory_order_release);
  flag.notify_all();
}

void AwaitFlag(const std::atomic<int>& flag) {
  if (flag.load(std::memory_order_acquire) == 0) AwaitChange(flag, 0);
}

}  // namespace platform
