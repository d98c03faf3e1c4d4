// What the clean set needs of the system: the files under a directory walked
// lazily (one open directory per level, never a list of all names), files
// opened without following a link, reads at a position that do not move a
// shared file position, a file's identity, and workers on every core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

// A file's identity: one file has one, whatever its names (links, hard links).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
bool IdentityOf(FileHandle handle, FileIdentity& identity);

// True when the name is a directory (a link to one counts).
bool IsDirectoryName(const std::string& path);

// Opens a file for reading only when the name itself is a regular file: a
// symbolic link is not followed (5), a device or pipe is not opened (5), and
// opening never blocks.
int OpenUnfollowed(const std::string& path, FileHandle& handle);

// Reads up to `count` bytes at `position` without using the handle's own
// position, so that several threads may read one file; fewer at the end of the
// file is no failure.
int ReadAt(FileHandle handle, int64_t position, void* destination, size_t count, size_t& got);

// The entries under a directory, one at a time in the order the system lists
// them. Subdirectories are entered when `recursive`; links are reported and
// never followed. Given a `pattern`, only the names it matches are reported, matched
// as every search of the platform matches a mask (WildcardMatch here).
class DirectoryWalk {
 public:
  enum class Found : uint8_t {
    File,        // a regular file
    Link,        // a symbolic link (not followed)
    Other,       // a device, pipe or socket
    Unreadable,  // a directory that cannot be listed
  };
  DirectoryWalk(const std::string& root, bool recursive, const std::string& pattern = std::string());
  ~DirectoryWalk();
  DirectoryWalk(const DirectoryWalk&) = delete;
  DirectoryWalk& operator=(const DirectoryWalk&) = delete;
  // The next entry's path and what it is; false once the walk is done.
  bool next(std::string& path, Found& found);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The number of workers that keep every core busy (at least 1).
unsigned WorkerCount();
// Runs work(0) .. work(count - 1) at once and returns when every one ended.
// The Windows program runs one worker, on the calling thread.
void RunWorkers(unsigned count, const std::function<void(unsigned)>& work);

// Mutual exclusion among the workers of RunWorkers.
class WorkerLock {
 public:
  WorkerLock();
  ~WorkerLock();
  WorkerLock(const WorkerLock&) = delete;
  WorkerLock& operator=(const WorkerLock&) = delete;
  void lock();
  void unlock();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
