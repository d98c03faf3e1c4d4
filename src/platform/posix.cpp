#include "platform/line_splitter.h"
#include "platform/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

bool IsExistingDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int OpenFailureCode(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return IsExistingDirectory(ParentOf(path)) ? 2 : 3;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    default:
      return 5;
  }
}

int CreateFailureCode(int error, const std::string& path) {
  if (error == EROFS) return 150;
  return OpenFailureCode(error, path);
}

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

bool MatchFrom(const std::string& pattern, size_t p, const std::string& name, size_t n) {
  // Iterative match with backtracking to the last "*".
  size_t starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || UpperChar(pattern[p]) == UpperChar(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), DirectoryOrder);
  return names;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string WithSlash(const std::string& path) { return !path.empty() && path.back() == '/' ? path : path + "/"; }

}  // namespace

namespace {

// Keeps a descriptor opened without blocking when it reaches a file of the
// wanted kind (it then blocks as usual); closes it and gives 5 otherwise.
int AdoptIfKind(int fd, bool (*wanted)(mode_t), FileHandle& handle) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !wanted(info.st_mode)) {
    close(fd);
    return 5;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle = fd;
  return 0;
}

}  // namespace

int OpenForReading(const std::string& path, FileHandle& handle) {
  handle = NoHandle;
  // A device is not even opened (opening one can have effects of its own); a
  // failing stat leaves the code to the open below.
  struct stat before {};
  if (stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) return 5;
  // O_NONBLOCK so that a FIFO put in the name's place meanwhile never blocks the open.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return OpenFailureCode(errno, path);
  return AdoptIfKind(fd, [](mode_t mode) { return S_ISREG(mode); }, handle);
}

int FileLength(FileHandle handle, int64_t& length) {
  struct stat info {};
  if (fstat(static_cast<int>(handle), &info) != 0) return 100;
  length = info.st_size;
  return 0;
}

int SetPosition(FileHandle handle, int64_t position) {
  if (position < 0) return 156;
  return lseek(static_cast<int>(handle), static_cast<off_t>(position), SEEK_SET) < 0 ? 156 : 0;
}

int ReadBytes(FileHandle handle, void* destination, size_t count, size_t& got) {
  got = 0;
  auto* bytes = static_cast<unsigned char*>(destination);
  while (got < count) {
    ssize_t n = read(static_cast<int>(handle), bytes + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 100;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return 0;
}

void CloseFile(FileHandle handle) {
  if (handle != NoHandle) close(static_cast<int>(handle));
}

int CreateFile(const std::string& path, FileHandle& handle) {
  handle = NoHandle;
  // O_NONBLOCK so that a FIFO without a reader fails instead of blocking the run.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return CreateFailureCode(errno, path);
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle = fd;
  return 0;
}

int WriteBytes(FileHandle handle, const void* data, size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (count > 0) {
    ssize_t n = write(static_cast<int>(handle), bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 101;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

int DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0 ? 0 : 5; }

int OpenForWriting(const std::string& path, FileHandle& handle, bool& created) {
  handle = NoHandle;
  created = false;
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return CreateFailureCode(errno, path);
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle = fd;
  return 0;
}

int TruncateFile(FileHandle handle) {
  struct stat info {};
  // Only a regular file has bytes to cut; a terminal or device is written as it is.
  if (fstat(static_cast<int>(handle), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return ftruncate(static_cast<int>(handle), 0) == 0 ? 0 : 101;
}

namespace {

// A link of the system's device names, which no sample folder can hold.
bool IsSystemDeviceLink(const std::string& path, const struct stat& info) {
  return S_ISLNK(info.st_mode) && path.rfind("/dev/", 0) == 0;
}

}  // namespace

WrittenName KindOfWrittenName(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return WrittenName::Missing;
  if (IsSystemDeviceLink(path, info)) {
    // Replacing it would take the name from every program of the system.
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode))) {
      return WrittenName::Device;
    }
    return WrittenName::Unwritable;
  }
  if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return WrittenName::Replaceable;
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return WrittenName::Device;
  if (S_ISDIR(info.st_mode)) return WrittenName::Directory;
  return WrittenName::Unwritable;
}

int OpenDeviceForWriting(const std::string& path, FileHandle& handle) {
  handle = NoHandle;
  // O_NOFOLLOW: the name was seen as a device itself; a link put there since is
  // not followed. A link below /dev/ leads to its device (checked below).
  struct stat named {};
  bool systemLink = lstat(path.c_str(), &named) == 0 && IsSystemDeviceLink(path, named);
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | (systemLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return errno == ENXIO ? 5 : CreateFailureCode(errno, path);
  return AdoptIfKind(fd, [](mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }, handle);
}

int CreateTemporaryBeside(const std::string& path, FileHandle& handle, std::string& temporary) {
  handle = NoHandle;
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (unsigned attempt = 0;; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, ".vnx%08x.tmp",
                  static_cast<unsigned>(getpid()) * 2654435761u + attempt * 40503u);
    temporary = directory + name;
    // O_EXCL with O_NOFOLLOW: never an existing file, never through a link planted under that name.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      handle = fd;
      return 0;
    }
    if (errno != EEXIST || attempt == 100) {
      int code = CreateFailureCode(errno, path);
      temporary.clear();
      return code;
    }
  }
}

int RenameOver(const std::string& temporary, const std::string& path) {
  return rename(temporary.c_str(), path.c_str()) == 0 ? 0 : CreateFailureCode(errno, path);
}

namespace {

// The temporaries an interrupt removes: fixed slots, so that the signal
// handler touches no allocated memory.
constexpr size_t InterruptSlots = 8;
char interruptPaths[InterruptSlots][PATH_MAX];
std::atomic<bool> interruptUsed[InterruptSlots];

// The interrupt recorded for the run's next checkpoint, 0 while none, and when
// it came (milliseconds of the monotonic clock).
std::atomic<int> pendingInterrupt{0};
std::atomic<int64_t> pendingSince{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free,
              "read and written by a signal handler");

// One interrupt can arrive twice: timeout(1) signals the program and then its
// process group. What comes this soon after the first is that one again.
constexpr int64_t RepeatMilliseconds = 250;

int64_t MonotonicMilliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

[[noreturn]] void RemoveTemporariesAndEnd(int signal) {
  for (size_t i = 0; i < InterruptSlots; ++i) {
    if (interruptUsed[i].load()) unlink(interruptPaths[i]);
  }
  _exit(128 + signal);
}

// Only async-signal-safe work here: the first interrupt is recorded and the
// grace timer set; whatever cannot wait for the run ends the process at once.
void RecordInterrupt(int signal) {
  int first = pendingInterrupt.load();
  if (signal == SIGALRM) {
    // The run did not reach its end in time after the interrupt.
    if (first != 0) RemoveTemporariesAndEnd(first);
    return;
  }
  if (signal == first && MonotonicMilliseconds() - pendingSince.load() < RepeatMilliseconds) return;
  if (signal == SIGPIPE || first != 0) RemoveTemporariesAndEnd(signal);
  pendingSince.store(MonotonicMilliseconds());
  pendingInterrupt.store(signal);
  alarm(InterruptGraceSeconds);
}

extern "C" void OnSignal(int signal) {
  // The interrupted code may be about to read errno.
  int savedErrno = errno;
  RecordInterrupt(signal);
  errno = savedErrno;
}

}  // namespace

void CatchInterrupts() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // SIGPIPE too: a reader that went away ends the run at once. A signal
  // ignored when the program started stays ignored (nohup; SIGPIPE ignored
  // makes a closed pipe a failed write instead).
  constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM};
  struct sigaction action {};
  action.sa_handler = OnSignal;
  // No SA_RESTART: a read of standard input that the interrupt cuts returns.
  sigemptyset(&action.sa_mask);
  for (int signal : Signals) sigaddset(&action.sa_mask, signal);
  for (int signal : Signals) {
    struct sigaction old {};
    if (signal != SIGALRM && sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int PendingInterrupt() { return pendingInterrupt.load(); }

const char* InterruptName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "";
  }
}

void RemoveOnInterrupt(const std::string& temporary) {
  if (temporary.empty() || temporary.size() >= PATH_MAX) return;
  CatchInterrupts();
  for (size_t i = 0; i < InterruptSlots; ++i) {
    if (interruptUsed[i].load()) continue;
    std::memcpy(interruptPaths[i], temporary.c_str(), temporary.size() + 1);
    interruptUsed[i].store(true);
    return;
  }
}

void ForgetOnInterrupt(const std::string& temporary) {
  for (size_t i = 0; i < InterruptSlots; ++i) {
    if (interruptUsed[i].load() && temporary == interruptPaths[i]) interruptUsed[i].store(false);
  }
}

bool LooksLikeRootPath(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '/') return false;
  size_t second = argument.find('/', 1);
  return second != std::string::npos && second != 1;
}

bool IsRootPathArgument(const std::string& argument) {
  if (!LooksLikeRootPath(argument)) return false;
  return IsExistingDirectory(ResolveIgnoringCase(argument.substr(0, argument.find('/', 1))));
}

bool ExistsForReading(const std::string& path) {
  FileHandle handle;
  if (OpenForReading(path, handle) != 0) return false;
  CloseFile(handle);
  return true;
}

bool IsSameFile(const std::string& path, FileHandle handle) {
  struct stat named {}, opened {};
  if (stat(path.c_str(), &named) != 0 || fstat(static_cast<int>(handle), &opened) != 0) return false;
  return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

bool IsDevice(FileHandle handle) {
  struct stat info {};
  int fd = handle == NoHandle ? STDOUT_FILENO : static_cast<int>(handle);
  return fstat(fd, &info) == 0 && S_ISCHR(info.st_mode);
}

bool SameFile(FileHandle a, FileHandle b) {
  struct stat first {}, second {};
  if (fstat(static_cast<int>(a), &first) != 0 || fstat(static_cast<int>(b), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool SameFileNames(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {

// The absolute path a written name reaches: resolved whole where it exists,
// else its directory resolved and its own name appended as given.
std::string ResolvedWrittenPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  size_t slash = path.find_last_of('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (realpath(directory.c_str(), resolved) == nullptr) return path;
  std::string whole = resolved;
  if (whole.back() != '/') whole += '/';
  return whole + name;
}

}  // namespace

bool SameWrittenFile(const std::string& a, const std::string& b) {
  return ResolvedWrittenPath(a) == ResolvedWrittenPath(b) || SameFileNames(a, b);
}

std::string NativePath(const std::string& typed) {
  std::string path = typed;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool NamesHaveDrives() { return false; }

const char* NameSeparators() { return "/\\"; }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }
bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

namespace {

bool IsUtf8Terminal(int fd) {
  if (isatty(fd) != 1) return false;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* locale = std::getenv(variable);
    if (locale == nullptr || *locale == '\0') continue;
    std::string upper;
    for (const char* c = locale; *c != '\0'; ++c) upper += UpperChar(*c);
    return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
  }
  return false;
}

}  // namespace

bool StdoutIsUtf8Terminal() { return IsUtf8Terminal(STDOUT_FILENO); }

bool NamesKeepTheirCase() { return true; }

bool NativeTextWanted() {
  const char* form = std::getenv("VARNOXEL_TEXT");
  return form == nullptr || strcasecmp(form, "dos") != 0;
}
bool StderrIsUtf8Terminal() { return IsUtf8Terminal(STDERR_FILENO); }

int WriteStdout(const void* data, size_t count) { return WriteBytes(STDOUT_FILENO, data, count); }

const char* ToolTextLineEnd() { return "\n"; }

void WriteStderr(const void* data, size_t count) {
  // Standard error is the last place to report anything; its own failure has none.
  (void)WriteBytes(STDERR_FILENO, data, count);
}

namespace {

// Waits until standard input has something to read (or its end); false when an
// interrupt has come instead. The interrupts are blocked from the test until
// the wait, which unblocks them atomically: one that comes just before the
// wait still cuts it short.
bool AwaitStdin() {
  sigset_t interrupts, old;
  sigemptyset(&interrupts);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
  pthread_sigmask(SIG_BLOCK, &interrupts, &old);
  while (PendingInterrupt() == 0) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    if (pselect(STDIN_FILENO + 1, &readable, nullptr, nullptr, nullptr, &old) >= 0 || errno != EINTR) break;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return PendingInterrupt() == 0;
}

}  // namespace

bool ReadStdinLine(std::string& line) {
  return ReadLineFrom(
      [](char& c) {
        for (;;) {
          if (!AwaitStdin()) return false;
          ssize_t n = read(STDIN_FILENO, &c, 1);
          if (n < 0 && errno == EINTR) continue;
          return n == 1;
        }
      },
      line);
}

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::string ExpandDir(const std::string& directory) {
  // No mask begins with "/" (that is an option), so such a directory has been
  // completed already; a "\" in it belongs to a name and stays.
  if (!directory.empty() && directory[0] == '/') return WithSlash(directory);
  std::string relative = NativePath(directory);
  if (!relative.empty() && relative[0] == '/') return WithSlash(relative);
  return WithSlash(WithSlash(CurrentDirectory()) + relative);
}

std::vector<std::string> FurtherConfigFiles() {
  std::vector<std::string> paths;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // An empty or relative XDG_CONFIG_HOME is to be ignored.
  if (configHome != nullptr && configHome[0] == '/') {
    paths.push_back(std::string(configHome) + "/varnoxel/varnoxel.cfg");
  } else if (home != nullptr && home[0] == '/') {
    paths.push_back(std::string(home) + "/.config/varnoxel/varnoxel.cfg");
  }
  paths.push_back("/etc/varnoxel.cfg");
  return paths;
}


int64_t FreeBytes(const std::string& directory) {
  struct statvfs info {};
  if (statvfs(directory.empty() ? "." : directory.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

bool DirectoryOrder(const std::string& a, const std::string& b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    auto ua = static_cast<unsigned char>(UpperChar(a[i]));
    auto ub = static_cast<unsigned char>(UpperChar(b[i]));
    if (ua != ub) return ua < ub;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string ResolveIgnoringCase(const std::string& path) {
  std::string resolved = path.empty() || path[0] != '/' ? std::string() : std::string("/");
  size_t at = resolved.size();
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string component = path.substr(at, slash - at);
    if (!component.empty()) {
      std::string directory = resolved.empty() ? "." : resolved;
      std::string chosen = component;
      // An entry of exactly this name wins, even a dangling link.
      struct stat exact {};
      if (component != "." && component != ".." && lstat(JoinPath(resolved, component).c_str(), &exact) != 0) {
        for (const std::string& name : ListDirectory(directory)) {
          if (SameIgnoringCase(name, component)) {
            chosen = name;
            break;
          }
        }
      }
      resolved = JoinPath(resolved, chosen);
    }
    if (slash < path.size() && slash + 1 == path.size()) resolved += "/";
    at = slash + 1;
  }
  return resolved;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  if (MatchFrom(pattern, 0, name, 0)) return true;
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos) {
    return MatchFrom(pattern.substr(0, pattern.size() - 2), 0, name, 0);
  }
  return false;
}

std::vector<DirEntry> SearchDirectory(const std::string& directory, const std::string& pattern) {
  std::vector<DirEntry> found;
  std::string where = ResolveIgnoringCase(directory);
  for (const std::string& name : ListDirectory(where)) {
    if (!WildcardMatch(pattern, name)) continue;
    DirEntry entry;
    entry.name = name;
    struct stat info {};
    if (stat(JoinPath(where, name).c_str(), &info) == 0) {
      entry.isDirectory = S_ISDIR(info.st_mode);
      entry.isRegular = S_ISREG(info.st_mode);
      entry.size = info.st_size;
    }
    found.push_back(entry);
  }
  return found;
}

void* LoadSystemLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* SystemLibraryFunction(void* library, const char* name) { return dlsym(library, name); }

}  // namespace platform
