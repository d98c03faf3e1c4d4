#include <windows.h>

#include <exception>
#include <utility>

#include "platform/background_task.h"

namespace platform {

// The Windows program's C++ runtime has no threads: each task runs at once.
struct BackgroundTask::State {
  std::exception_ptr failure;
};

BackgroundTask::BackgroundTask(Idle) : state_(std::make_unique<State>()) {}
BackgroundTask::~BackgroundTask() = default;

void BackgroundTask::start(std::function<void()> task) {
  state_->failure = nullptr;
  try {
    task();
  } catch (...) {
    state_->failure = std::current_exception();
  }
}

void BackgroundTask::wait() {
  if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

// The task runs whole when it starts, its parts in order: a flag waited for
// is raised already.
void RaiseFlag(std::atomic<int>& flag) { flag.store(1, std::memory_order_release); }

void AwaitFlag(const std::atomic<int>& flag) {
  while (flag.load(std::memory_order_acquire) == 0) SwitchToThread();
}

}  // namespace platform
