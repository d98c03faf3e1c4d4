// Reading the compared files ahead on another thread: while the comparison
// works through the blocks of every file's read-ahead buffer, the next 128 KiB
// of each file are read into its buffer's spare, so that the comparison and
// the system's copying of the files' bytes go on at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "files/file_table.h"
#include "platform/background_task.h"

class BackgroundReads {
 public:
  BackgroundReads() = default;
  // Waits for the reads still going on.
  ~BackgroundReads();
  BackgroundReads(const BackgroundReads&) = delete;
  BackgroundReads& operator=(const BackgroundReads&) = delete;

  // Before the files' buffers are filled: when a file is about to take a spare
  // still being read, reads the spares not yet taken and waits for the others.
  void awaitDueSpares(std::span<ComparedFile* const> files);
  // After they are filled: starts reading the spares that are free, unless
  // the reads started before still go on.
  void readSparesAhead(std::span<ComparedFile* const> files);
  // Waits for the reads still going on; their spares hold what they read.
  void finish();

 private:
  void readClaimedSpares();

  std::unique_ptr<platform::BackgroundTask> task_;
  std::array<ComparedFile*, MaxFiles> reading_{};
  size_t readingCount_ = 0;
  std::atomic<size_t> nextRead_{0};  // the next of the claimed spares that no thread has taken
  std::atomic<int> done_{0};
};
