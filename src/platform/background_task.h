// One task at a time run beside the calling thread: work that can go on while
// the caller does something else, such as decoding the next block while this
// one is compared. On POSIX systems a thread is kept for it; the Windows
// program (and any system that cannot start the thread) runs each task at
// once, on the calling thread, so results never depend on the thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

class BackgroundTask {
 public:
  // How the thread waits for its next task, and the caller for the task to
  // end: spinning a little first answers sooner where both sides hand work
  // back and forth every few microseconds, each on its own core (the walk
  // ahead); sleeping at once leaves the core to the other side, which may
  // have been woken on the same one (reads and writes).
  enum class Idle { Spins, Sleeps };

  explicit BackgroundTask(Idle idle = Idle::Spins);
  // Waits for a task that still runs.
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Starts a task; the one before must have been waited for. The task may not
  // touch what the caller uses until wait() returns.
  void start(std::function<void()> task);
  // Returns once the task started last has ended; an exception it threw is
  // thrown here.
  void wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A task may be shared out in parts that the calling thread takes too, once
// it is done with its own work: a part ends by raising its flag, and a part
// that needs another waits for that one's flag. A flag is raised once.
void RaiseFlag(std::atomic<int>& flag);
void AwaitFlag(const std::atomic<int>& flag);

}  // namespace platform
