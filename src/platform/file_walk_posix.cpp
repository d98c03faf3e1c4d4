/*
 * Opens and reads files by descriptor, walks directory trees and runs work on threads. The walk
 * keeps a stack of open directories in its State: each call of next reads on from the top one,
 * pushes a subdirectory it enters and pops a directory that is exhausted, so the walk goes depth
 * first and resumes where the last call stopped. RunWorkers starts the threads and joins them
 * before it returns, and WorkerLock wraps a mutex for what they share.
 */
#include "platform/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

bool IdentityOf(FileHandle handle, FileIdentity& identity) {
  struct stat info {};
  if (fstat(static_cast<int>(handle), &info) != 0) return false;
  identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

bool IsDirectoryName(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int OpenUnfollowed(const std::string& path, FileHandle& handle) {
  handle = NoHandle;
  struct stat before {};
  if (lstat(path.c_str(), &before) != 0) return errno == ENOENT ? 2 : 5;
  if (!S_ISREG(before.st_mode)) return 5;
  // O_NOFOLLOW: a link put in the name's place meanwhile is refused; O_NONBLOCK: a FIFO never blocks.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 2 : 5;
  struct stat opened {};
  // The name may have changed hands since lstat, so the type is checked again on the file that was
  // really opened.
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return 5;
  }
  handle = fd;
  return 0;
}

int ReadAt(FileHandle handle, int64_t position, void* destination, size_t count, size_t& got) {
  got = 0;
  if (position < 0) return 156;
  auto* bytes = static_cast<unsigned char*>(destination);
  while (got < count) {
    // pread may return less than asked, so the loop goes on from what it has: if 4 of 10 bytes
    // arrive, the next call asks for 6 at position + 4.
    ssize_t n = pread(static_cast<int>(handle), bytes + got, count - got, static_cast<off_t>(position) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return 100;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return 0;
}

struct DirectoryWalk::State {
  struct Level {
    DIR* dir;
    std::string path;  // ends in "/"
  };
  std::vector<Level> levels;
  bool recursive = false;
  std::string pattern;
  bool rootPending = true;
  std::string root;
};

DirectoryWalk::DirectoryWalk(const std::string& root, bool recursive, const std::string& pattern)
    : state_(std::make_unique<State>()) {
  state_->recursive = recursive;
  state_->pattern = pattern;
  state_->root = root.empty() || root.back() == '/' ? root : root + "/";
}

DirectoryWalk::~DirectoryWalk() {
  for (State::Level& level : state_->levels) closedir(level.dir);
}

bool DirectoryWalk::next(std::string& path, Found& found) {
  State& s = *state_;
  // The root is opened by the first call rather than the constructor, so that a failure can be
  // reported as an Unreadable entry; with no level pushed, the following call returns false.
  if (s.rootPending) {
    s.rootPending = false;
    DIR* dir = opendir(s.root.empty() ? "." : s.root.c_str());
    if (dir == nullptr) {
      path = s.root;
      found = Found::Unreadable;
      return true;
    }
    s.levels.push_back({dir, s.root});
  }
  while (!s.levels.empty()) {
    State::Level& level = s.levels.back();
    errno = 0;
    dirent* entry = readdir(level.dir);
    if (entry == nullptr) {
      closedir(level.dir);
      s.levels.pop_back();
      continue;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    path = level.path + name;
    if (fstatat(dirfd(level.dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      found = Found::Unreadable;
      return true;
    }
    // Directories are handled before the pattern is tested, so a recursive walk enters them
    // whatever their names.
    if (S_ISDIR(info.st_mode)) {
      if (!s.recursive) continue;
      int fd = openat(dirfd(level.dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
      if (dir == nullptr) {
        // fdopendir takes over the descriptor only when it succeeds; after a failure it must be
        // closed here.
        if (fd >= 0) close(fd);
        found = Found::Unreadable;
        return true;
      }
      // The push may move the stack's elements and leave `level` dangling, so the loop starts over
      // and takes the new top.
      s.levels.push_back({dir, path + "/"});
      continue;
    }
    if (!s.pattern.empty() && !WildcardMatch(s.pattern, name)) continue;
    found = S_ISREG(info.st_mode) ? Found::File : S_ISLNK(info.st_mode) ? Found::Link : Found::Other;
    return true;
  }
  return false;
}

unsigned WorkerCount() {
  unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the number is not known.
  return cores == 0 ? 1 : cores;
}

void RunWorkers(unsigned count, const std::function<void(unsigned)>& work) {
  std::vector<std::thread> threads;
  // The calling thread is worker 0, so a count of 4 starts three threads, numbered 1 to 3.
  for (unsigned n = 1; n < count; ++n) threads.emplace_back(work, n);
  work(0);
  for (std::thread& thread : threads) thread.join();
}

struct WorkerLock::State {
  std::mutex mutex;
};

WorkerLock::WorkerLock() : state_(std::make_unique<State>()) {}
WorkerLock::~WorkerLock() = default;
void WorkerLock::lock() { state_->mutex.lock(); }
void WorkerLock::unlock() { state_->mutex.unlock(); }

}  // namespace platform
