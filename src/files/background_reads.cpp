#include "files/background_reads.h"

#include <exception>

BackgroundReads::~BackgroundReads() {
  try {
    finish();
  } catch (...) {
    // The reads report their failures through the buffers; nothing else is thrown.
  }
}

void BackgroundReads::awaitDueSpares(std::span<ComparedFile* const> files) {
  if (readingCount_ == 0) return;
  for (ComparedFile* file : files) {
    if (file->Buffer.spareBeingRead() && file->Buffer.needsRefill()) {
      readClaimedSpares();
      finish();
      return;
    }
  }
}

void BackgroundReads::readSparesAhead(std::span<ComparedFile* const> files) {
  if (readingCount_ > 0) {
    if (done_.load(std::memory_order_acquire) == 0) return;
    finish();
  }
  size_t wanted = 0;
  for (ComparedFile* file : files) {
    if (file->Buffer.wantsSpareRead()) reading_[wanted++] = file;
  }
  if (wanted == 0) return;
  // Whatever may fail comes before the first spare is claimed.
  if (!task_) task_ = std::make_unique<platform::BackgroundTask>(platform::BackgroundTask::Idle::Sleeps);
  for (size_t i = 0; i < wanted; ++i) reading_[i]->Buffer.prepareSpare();
  for (size_t i = 0; i < wanted; ++i) reading_[i]->Buffer.claimSpareRead();
  readingCount_ = wanted;
  done_.store(0, std::memory_order_relaxed);
  nextRead_.store(0, std::memory_order_relaxed);
  task_->start([this] {
    readClaimedSpares();
    platform::RaiseFlag(done_);
  });
}

// Both threads take the claimed spares in turn, each read by the thread that
// took it: the comparison's thread helps once it has to wait for them. The
// list of files stays as it is until finish().
void BackgroundReads::readClaimedSpares() {
  for (;;) {
    size_t next = nextRead_.fetch_add(1, std::memory_order_relaxed);
    if (next >= readingCount_) return;
    reading_[next]->Buffer.readSpare(reading_[next]->stream);
  }
}

void BackgroundReads::finish() {
  if (readingCount_ == 0) return;
  task_->wait();
  for (size_t i = 0; i < readingCount_; ++i) reading_[i]->Buffer.spareReadEnded();
  readingCount_ = 0;
}
