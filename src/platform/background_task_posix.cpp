#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/background_task.h"

namespace platform {

// The thread and the caller hand the task back and forth through one atomic
// value; waiting on it spins briefly before it sleeps, so that a short task
// costs no system call when both sides are busy.
struct BackgroundTask::State {
  enum Phase : int { Idle, Posted, Done, Quit };
  std::atomic<int> phase{Idle};
  std::function<void()> task;
  std::exception_ptr failure;
  std::thread thread;
  bool threaded = false;

  void serve() {
    int seen = phase.load(std::memory_order_acquire);
    for (;;) {
      while (seen != Posted && seen != Quit) {
        phase.wait(seen, std::memory_order_acquire);
        seen = phase.load(std::memory_order_acquire);
      }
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

BackgroundTask::BackgroundTask() : state_(std::make_unique<State>()) {
  try {
    state_->thread = std::thread([state = state_.get()] { state->serve(); });
    state_->threaded = true;
  } catch (const std::system_error&) {
    state_->threaded = false;  // tasks run on the calling thread
  }
}

BackgroundTask::~BackgroundTask() {
  if (!state_->threaded) return;
  int seen = state_->phase.load(std::memory_order_acquire);
  while (seen == State::Posted) {
    state_->phase.wait(seen, std::memory_order_acquire);
    seen = state_->phase.load(std::memory_order_acquire);
  }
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
    int seen = state_->phase.load(std::memory_order_acquire);
    while (seen == State::Posted) {
      state_->phase.wait(seen, std::memory_order_acquire);
      seen = state_->phase.load(std::memory_order_acquire);
    }
  }
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

}  // namespace platform
