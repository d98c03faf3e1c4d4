/*
 * Does the file opening, positioned reads and directory walk through the Win32 ANSI calls, with
 * one worker in place of threads. The walk keeps a stack of search handles in its State; next
 * takes entries from the top one, pushes a level for a subdirectory it enters and pops a level
 * whose search has ended. Because a Win32 search delivers its first entry on opening, each level
 * carries that entry and a flag until next has looked at it.
 */
#include "platform/file_walk.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// FileHandle is an integer as wide as a pointer, so both casts keep every bit, and
// INVALID_HANDLE_VALUE becomes NoHandle (-1).
HANDLE AsHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle AsFileHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

}  // namespace

bool IdentityOf(FileHandle handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(handle), &info)) return false;
  // The two 32-bit halves form one index: high 1 and low 2 give 0x100000002. The widening comes
  // before the shift, which would otherwise exceed the type's width.
  identity = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return true;
}

bool IsDirectoryName(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int OpenUnfollowed(const std::string& path, FileHandle& handle) {
  handle = NoHandle;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 2;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return 5;
  // Should a link take the name after the attributes were read, FILE_FLAG_OPEN_REPARSE_POINT opens
  // the link itself and not its target.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 5;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return 5;
  }
  handle = AsFileHandle(file);
  return 0;
}

int ReadAt(FileHandle handle, int64_t position, void* destination, size_t count, size_t& got) {
  got = 0;
  if (position < 0) return 156;
  auto* bytes = static_cast<unsigned char*>(destination);
  while (got < count) {
    OVERLAPPED at{};
    auto offset = static_cast<uint64_t>(position) + got;
    // The offset is passed in two 32-bit halves: 5 GiB is 0x140000000, so Offset is 0x40000000 and
    // OffsetHigh is 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // ReadFile takes a 32-bit count, so a large request goes in pieces of at most 1 GiB; 3 GiB
    // needs at least three calls.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - got, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle), bytes + got, chunk, &read, &at)) {
      // With an OVERLAPPED position, a read that starts at the end of the file fails with this
      // error; it counts as the end, and `got` keeps what was read before.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return 100;
    }
    if (read == 0) break;
    got += read;
  }
  return 0;
}

struct DirectoryWalk::State {
  struct Level {
    HANDLE search;
    std::string path;  // ends in "\"
    WIN32_FIND_DATAA data;
    bool pending;  // data holds an entry not yet reported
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
  bool ends = !root.empty() && (root.back() == '\\' || root.back() == '/');
  state_->root = root.empty() || ends ? root : root + "\\";
}

DirectoryWalk::~DirectoryWalk() {
  for (State::Level& level : state_->levels) FindClose(level.search);
}

bool DirectoryWalk::next(std::string& path, Found& found) {
  State& s = *state_;
  if (s.rootPending) {
    s.rootPending = false;
    State::Level level{};
    level.path = s.root;
    // The system matches the pattern, as in every other search of the Windows program.
    level.search = FindFirstFileA((s.root + (s.pattern.empty() ? "*" : s.pattern)).c_str(), &level.data);
    if (level.search == INVALID_HANDLE_VALUE) {
      // A mask that matches nothing is an empty set, not an unreadable folder.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return false;
      path = s.root;
      found = Found::Unreadable;
      return true;
    }
    // FindFirstFileA has already filled `data`, so the loop must use it before asking for another
    // entry, or the first would be lost.
    level.pending = true;
    s.levels.push_back(level);
  }
  while (!s.levels.empty()) {
    State::Level& level = s.levels.back();
    if (!level.pending && !FindNextFileA(level.search, &level.data)) {
      FindClose(level.search);
      s.levels.pop_back();
      continue;
    }
    level.pending = false;
    std::string name = level.data.cFileName;
    if (name == "." || name == "..") continue;
    path = level.path + name;
    DWORD attributes = level.data.dwFileAttributes;
    // Tested before the directory bit because a junction or directory link carries both; it is
    // reported as a link and never entered, which keeps the walk from going round in a loop.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      found = Found::Link;
      return true;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!s.recursive) continue;
      State::Level inner{};
      inner.path = path + "\\";
      inner.search = FindFirstFileA((inner.path + "*").c_str(), &inner.data);
      if (inner.search == INVALID_HANDLE_VALUE) {
        found = Found::Unreadable;
        return true;
      }
      inner.pending = true;
      // The push copies the level and may move the others, so `level` is not used again before the
      // loop takes the new top.
      s.levels.push_back(inner);
      continue;
    }
    found = Found::File;
    return true;
  }
  return false;
}

unsigned WorkerCount() { return 1; }

// The count is ignored: work(0) runs on the calling thread and has ended when this returns, which
// is why the lock below can be empty.
void RunWorkers(unsigned, const std::function<void(unsigned)>& work) { work(0); }

// One worker: nothing to exclude.
struct WorkerLock::State {};

WorkerLock::WorkerLock() : state_(std::make_unique<State>()) {}
WorkerLock::~WorkerLock() = default;
void WorkerLock::lock() {}
void WorkerLock::unlock() {}

}  // namespace platform
