// The platform layer on Windows. Paths are the platform's own: drive letters,
// a current directory per drive, "\" (or "/") between directories, and names
// found as the file system finds them (case ignored, in its directory order).
// Console output uses code page 437: it is set while the program writes to a
// console and restored when the program ends.
#include "platform/line_splitter.h"
#include "platform/platform.h"

#include <windows.h>

// The layer's own names, not the Windows macros of the same spelling.
#undef CreateFile
#undef DeleteFile

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <cstring>

namespace platform {
namespace {

HANDLE AsHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle AsFileHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

// The device errors of the system (write-protected 19 to general failure 31)
// are the program's codes 150 to 162.
bool IsDeviceError(DWORD error) { return error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE; }

// The program's I/O code of a failed open, create or delete; the system's
// numbers of the common file errors are the codes 2 to 5 themselves.
int IOCode(DWORD error, int otherwise) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return 3;
    case ERROR_TOO_MANY_OPEN_FILES:
      return 4;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return 5;
    default:
      return IsDeviceError(error) ? static_cast<int>(error) + 131 : otherwise;
  }
}

// The code of a failed read (100) or write (101), unless a device error names it.
int TransferCode(DWORD error, int otherwise) {
  return IsDeviceError(error) ? static_cast<int>(error) + 131 : otherwise;
}

// The console's output code page while the program writes to it: 437, the
// page of the program's bytes; the one found is put back at the end.
class ConsolePage {
 public:
  void useFor(HANDLE output) {
    if (asked_) return;
    asked_ = true;
    DWORD mode = 0;
    if (!GetConsoleMode(output, &mode)) return;
    set_ = true;
    previous_ = GetConsoleOutputCP();
    if (previous_ != 437) SetConsoleOutputCP(437);
  }
  ~ConsolePage() {
    if (set_ && previous_ != 0 && previous_ != 437) SetConsoleOutputCP(previous_);
  }

 private:
  bool asked_ = false;
  bool set_ = false;
  UINT previous_ = 0;
};

ConsolePage consolePage;

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string WithBackslash(const std::string& directory) {
  if (!directory.empty() && IsSeparator(directory.back())) return directory;
  return directory + "\\";
}

// The current directory of a drive, such as D:\WORK; "X:" alone names it.
std::string DriveDirectory(char drive) {
  char letter = drive >= 'a' && drive <= 'z' ? static_cast<char>(drive - 'a' + 'A') : drive;
  std::string name{letter, ':'};
  DWORD size = GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
  std::string full(size, '\0');
  DWORD length = size == 0 ? 0 : GetFullPathNameA(name.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return name + "\\";
  full.resize(length);
  return full;
}

}  // namespace

int OpenForReading(const std::string& path, FileHandle& handle) {
  handle = NoHandle;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 5;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return IOCode(GetLastError(), 5);
  // Devices (CON, NUL, COM1, pipes) are no files to compare.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return 5;
  }
  handle = AsFileHandle(file);
  return 0;
}

int FileLength(FileHandle handle, int64_t& length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle), &size)) return 100;
  length = size.QuadPart;
  return 0;
}

int SetPosition(FileHandle handle, int64_t position) {
  if (position < 0) return 156;
  LARGE_INTEGER to;
  to.QuadPart = position;
  return SetFilePointerEx(AsHandle(handle), to, nullptr, FILE_BEGIN) ? 0 : 156;
}

int ReadBytes(FileHandle handle, void* destination, size_t count, size_t& got) {
  got = 0;
  auto* bytes = static_cast<unsigned char*>(destination);
  while (got < count) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - got, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle), bytes + got, chunk, &read, nullptr)) return TransferCode(GetLastError(), 100);
    if (read == 0) break;
    got += read;
  }
  return 0;
}

void CloseFile(FileHandle handle) {
  if (handle != NoHandle) CloseHandle(AsHandle(handle));
}

int CreateFile(const std::string& path, FileHandle& handle) {
  handle = NoHandle;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return IOCode(GetLastError(), 5);
  handle = AsFileHandle(file);
  return 0;
}

int WriteBytes(FileHandle handle, const void* data, size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (count > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle), bytes, chunk, &written, nullptr)) return TransferCode(GetLastError(), 101);
    if (written == 0) return 101;
    bytes += written;
    count -= written;
  }
  return 0;
}

int DeleteFile(const std::string& path) { return DeleteFileA(path.c_str()) ? 0 : IOCode(GetLastError(), 5); }

int OpenForWriting(const std::string& path, FileHandle& handle, bool& created) {
  handle = NoHandle;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return IOCode(GetLastError(), 5);
  created = GetLastError() != ERROR_ALREADY_EXISTS;
  handle = AsFileHandle(file);
  return 0;
}

int TruncateFile(FileHandle handle) {
  if (GetFileType(AsHandle(handle)) != FILE_TYPE_DISK) return 0;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(AsHandle(handle), start, nullptr, FILE_BEGIN) || !SetEndOfFile(AsHandle(handle))) return 101;
  return 0;
}

namespace {

// The names Windows gives its devices in every directory ("NUL", "CON", "COM1.TXT").
bool IsDeviceName(const std::string& path) {
  size_t separator = path.find_last_of("\\/:");
  std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  name = name.substr(0, name.find('.'));
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX") return true;
  return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
         name[3] >= '1' && name[3] <= '9';
}

}  // namespace

WrittenName KindOfWrittenName(const std::string& path) {
  if (IsDeviceName(path)) return WrittenName::Device;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return WrittenName::Missing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return WrittenName::Replaceable;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return WrittenName::Directory;
  return WrittenName::Replaceable;
}

int OpenDeviceForWriting(const std::string& path, FileHandle& handle) {
  handle = NoHandle;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return IOCode(GetLastError(), 5);
  handle = AsFileHandle(file);
  return 0;
}

int CreateTemporaryBeside(const std::string& path, FileHandle& handle, std::string& temporary) {
  handle = NoHandle;
  size_t separator = path.find_last_of("\\/:");
  std::string directory = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
  for (unsigned attempt = 0;; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, ".vnx%08x.tmp",
                  static_cast<unsigned>(GetCurrentProcessId()) * 2654435761u + attempt * 40503u);
    temporary = directory + name;
    // CREATE_NEW: never an existing file, never through a link planted under that name.
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle = AsFileHandle(file);
      return 0;
    }
    DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) {
      temporary.clear();
      return IOCode(error, 5);
    }
  }
}

int RenameOver(const std::string& temporary, const std::string& path) {
  if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  return IOCode(GetLastError(), 5);
}

namespace {

// The temporaries an interrupt removes.
constexpr size_t InterruptSlots = 8;
char interruptPaths[InterruptSlots][MAX_PATH * 4];
volatile LONG interruptUsed[InterruptSlots];

// The number POSIX gives SIGINT: Ctrl-C is recorded as it.
constexpr LONG CtrlCSignal = 2;
// The interrupt recorded for the run's next checkpoint, 0 while none.
volatile LONG pendingInterrupt = 0;

[[noreturn]] void RemoveTemporariesAndEnd(UINT exitCode) {
  for (size_t i = 0; i < InterruptSlots; ++i) {
    if (interruptUsed[i] != 0) DeleteFileA(interruptPaths[i]);
  }
  ExitProcess(exitCode);
}

// Runs on a thread of its own. The first Ctrl-C is recorded, and this thread
// then waits out the run's grace; a second one, Ctrl-Break and closing the
// console end the process at once.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // The status a console program ends with when Ctrl-C ends it.
  if (event != CTRL_C_EVENT) RemoveTemporariesAndEnd(0xC000013A);
  if (InterlockedCompareExchange(&pendingInterrupt, CtrlCSignal, 0) != 0) RemoveTemporariesAndEnd(128 + CtrlCSignal);
  Sleep(InterruptGraceSeconds * 1000);
  RemoveTemporariesAndEnd(128 + CtrlCSignal);
}

// A console read that Ctrl-C cut may return before the handler's thread has
// recorded it: it is given a moment to.
void AwaitRecordedInterrupt() {
  for (int i = 0; i < 20 && pendingInterrupt == 0; ++i) Sleep(10);
}

}  // namespace

void CatchInterrupts() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int PendingInterrupt() { return static_cast<int>(pendingInterrupt); }

const char* InterruptName(int signal) { return signal == CtrlCSignal ? "SIGINT" : ""; }

void RemoveOnInterrupt(const std::string& temporary) {
  if (temporary.empty() || temporary.size() >= sizeof interruptPaths[0]) return;
  CatchInterrupts();
  for (size_t i = 0; i < InterruptSlots; ++i) {
    if (interruptUsed[i] != 0) continue;
    std::memcpy(interruptPaths[i], temporary.c_str(), temporary.size() + 1);
    interruptUsed[i] = 1;
    return;
  }
}

void ForgetOnInterrupt(const std::string& temporary) {
  for (size_t i = 0; i < InterruptSlots; ++i) {
    if (interruptUsed[i] != 0 && temporary == interruptPaths[i]) interruptUsed[i] = 0;
  }
}

bool IsRootPathArgument(const std::string&) { return false; }
bool LooksLikeRootPath(const std::string&) { return false; }

bool IsSameFile(const std::string& path, FileHandle handle) {
  HANDLE named = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  bool same = GetFileInformationByHandle(named, &a) && GetFileInformationByHandle(AsHandle(handle), &b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
              a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

bool IsDevice(FileHandle handle) {
  HANDLE h = handle == NoHandle ? GetStdHandle(STD_OUTPUT_HANDLE) : AsHandle(handle);
  return GetFileType(h) == FILE_TYPE_CHAR;
}

bool SameFile(FileHandle a, FileHandle b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return GetFileInformationByHandle(AsHandle(a), &first) && GetFileInformationByHandle(AsHandle(b), &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

bool SameFileNames(const std::string& a, const std::string& b) {
  HANDLE named = ::CreateFileA(a.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  bool same = IsSameFile(b, AsFileHandle(named));
  CloseHandle(named);
  return same;
}

namespace {

// The full path of a name, "." and ".." resolved, upper-cased: names ignore case here.
std::string FullWrittenPath(const std::string& path) {
  char full[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  std::string whole = length == 0 || length >= sizeof full ? path : std::string(full, length);
  for (char& c : whole) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return whole;
}

}  // namespace

bool SameWrittenFile(const std::string& a, const std::string& b) {
  return FullWrittenPath(a) == FullWrittenPath(b) || SameFileNames(a, b);
}

bool ExistsForReading(const std::string& path) {
  FileHandle handle;
  if (OpenForReading(path, handle) != 0) return false;
  CloseFile(handle);
  return true;
}

// Windows takes a name as the user typed it: drive, "\" and "/" alike.
std::string NativePath(const std::string& typed) { return typed; }

bool NamesHaveDrives() { return true; }

const char* NameSeparators() { return "/\\:"; }

bool StdoutIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }
bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

// The console shows the program's bytes in code page 437 itself.
bool StdoutIsUtf8Terminal() { return false; }

bool NativeTextWanted() { return false; }

bool NamesKeepTheirCase() { return false; }

int WriteStdout(const void* data, size_t count) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // No standard output at all (a program started without one) takes the text silently.
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return 0;
  consolePage.useFor(output);
  return WriteBytes(AsFileHandle(output), data, count);
}

bool StderrIsUtf8Terminal() { return false; }

const char* ToolTextLineEnd() { return "\r\n"; }

void WriteStderr(const void* data, size_t count) {
  HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  consolePage.useFor(output);
  (void)WriteBytes(AsFileHandle(output), data, count);
}

bool ReadStdinLine(std::string& line) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return ReadLineFrom(
      [input](char& c) {
        DWORD read = 0;
        if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
        if (ReadFile(input, &c, 1, &read, nullptr) && read == 1) return true;
        if (GetFileType(input) == FILE_TYPE_CHAR) AwaitRecordedInterrupt();
        return false;
      },
      line);
}

std::string CurrentDirectory() {
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  std::string directory(size, '\0');
  DWORD length = GetCurrentDirectoryA(size, directory.data());
  directory.resize(length < size ? length : 0);
  return directory;
}

std::string ExpandDir(const std::string& directory) {
  bool drive = directory.size() >= 2 && directory[1] == ':';
  if (drive && directory.size() >= 3 && IsSeparator(directory[2])) return WithBackslash(directory);
  std::string current, rest = directory;
  if (drive) {
    current = DriveDirectory(directory[0]);
    rest.erase(0, 2);
  } else {
    current = CurrentDirectory();
    if (!rest.empty() && IsSeparator(rest[0])) return current.substr(0, 2) + rest;
  }
  return WithBackslash(WithBackslash(current) + rest);
}

namespace {

std::string ProgramPath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ProgramDirectory() {
  std::string path = ProgramPath();
  size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace

std::vector<std::string> FurtherConfigFiles() {
  std::string directory = ProgramDirectory();
  if (directory.empty()) return {};
  return {directory + "VARNOXEL.CFG"};
}

int64_t FreeBytes(const std::string& directory) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(directory.empty() ? nullptr : directory.c_str(), &available, nullptr, nullptr)) return -1;
  return available.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(available.QuadPart);
}

// The file system ignores case itself.
std::string ResolveIgnoringCase(const std::string& path) { return path; }

std::vector<DirEntry> SearchDirectory(const std::string& directory, const std::string& pattern) {
  std::vector<DirEntry> found;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((WithBackslash(directory) + pattern).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    DirEntry entry;
    entry.name = data.cFileName;
    entry.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.isRegular = !entry.isDirectory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    found.push_back(entry);
  } while (FindNextFileA(search, &data));
  FindClose(search);
  return found;
}

// Only the system's own folder is searched: a library planted beside the
// samples must never be loaded.
void* LoadSystemLibrary(const char* name) {
  return reinterpret_cast<void*>(LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

void* SystemLibraryFunction(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace platform
