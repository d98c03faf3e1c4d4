// The platform layer: every service of the operating system that the program
// uses (files, directory search, standard streams, free space, the program's
// own path). No other unit includes operating-system headers. SHA-256
// (sha256.h) is here too: CNG of Windows, or libcrypto.
//
// Every failure comes back as an I/O result code of the program's table:
// 2 file not found, 3 path not found, 4 too many open files, 5 access denied,
// 100 read error, 101 write error, 150 write-protected, 156 seek error.
//
// The comments below describe the POSIX implementation (posix.cpp). The Windows
// one (win32.cpp) keeps the platform's own ways instead: names as typed,
// drive letters with a current directory each, "\" in completed paths, the file
// system's case-insensitive lookup and its directory order, and console output
// in code page 437 (never translated to UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using FileHandle = intptr_t;
constexpr FileHandle NoHandle = -1;

// Files read by the program (compared files, configuration file). Only regular
// files open; anything else fails with 5, and opening never blocks.
int OpenForReading(const std::string& path, FileHandle& handle);
int FileLength(FileHandle handle, int64_t& length);
int SetPosition(FileHandle handle, int64_t position);
// Reads up to count bytes; fewer at the end of the file is no failure.
int ReadBytes(FileHandle handle, void* destination, size_t count, size_t& got);
void CloseFile(FileHandle handle);

// Files written by the program (include file, OUT file, help file): created
// or truncated under their name exactly as given.
int CreateFile(const std::string& path, FileHandle& handle);
int WriteBytes(FileHandle handle, const void* data, size_t count);
int DeleteFile(const std::string& path);
// Opens the file for writing without cutting it: created when missing
// (`created` tells), its bytes kept until TruncateFile.
int OpenForWriting(const std::string& path, FileHandle& handle, bool& created);
int TruncateFile(FileHandle handle);

// What stands under the name of a file the program is about to write, the name
// itself not followed if it is a link. The system's links below /dev/
// (/dev/stdout, /dev/fd/1) are the exception: never replaced, they count as
// the device or pipe they lead to, and as unwritable when they lead elsewhere.
enum class WrittenName : uint8_t {
  Missing,
  Replaceable,  // a regular file or a symbolic link: replaced, never written through
  Device,       // a character device or a named pipe (or a link below /dev/ to one): written as it is, never replaced or removed
  Directory,    // refused: access denied
  Unwritable,   // anything else (a block device, a socket): refused, access denied
};
WrittenName KindOfWrittenName(const std::string& path);
// Opens a device or named pipe for writing without creating or cutting it;
// a pipe without a reader fails (5) rather than blocking the run.
int OpenDeviceForWriting(const std::string& path, FileHandle& handle);

// Files that appear whole or not at all: written under a new temporary name
// in the directory of `path` (never an existing file or link), then renamed
// over `path`, which replaces a link of that name rather than following it.
// The temporary's own name is short and of fixed length, so that it fits
// wherever the name of the file itself fits.
int CreateTemporaryBeside(const std::string& path, FileHandle& handle, std::string& temporary);
int RenameOver(const std::string& temporary, const std::string& path);
// While a temporary is listed here, an interrupt that ends the process at
// once (see CatchInterrupts) removes it first.
void RemoveOnInterrupt(const std::string& temporary);
void ForgetOnInterrupt(const std::string& temporary);

// From now on an interrupt (SIGINT, SIGTERM and SIGHUP unless ignored at the
// start; on Windows Ctrl-C) is only recorded: the run notices it at its next
// checkpoint (PendingInterrupt) and ends there, its end-of-run steps included.
// A read of standard input that it interrupts ends as at the end of input.
// The process ends at once instead, removing the listed temporaries:
// - on a second interrupt (the same signal within a quarter of a second of the
//   first is the first one sent twice, and counts once),
// - when the run has not ended InterruptGraceSeconds after the first (a write
//   blocked on a pipe that nobody reads),
// - on SIGPIPE unless ignored at the start (on Windows: Ctrl-Break, closing
//   the console).
// Its exit code is 128 + the signal's number (141 for a closed pipe; on
// Windows 0xC000013A for Ctrl-Break and closing the console).
void CatchInterrupts();
constexpr unsigned InterruptGraceSeconds = 5;
// The signal number of the interrupt recorded (SIGINT's for Ctrl-C); 0 while none.
int PendingInterrupt();
// "SIGINT", "SIGTERM" or "SIGHUP" for the signal number.
const char* InterruptName(int signal);

// True when the name is a regular file that opens for reading.
bool ExistsForReading(const std::string& path);
// True when the name is the very file that the open handle reads (links and
// other names of it included).
bool IsSameFile(const std::string& path, FileHandle handle);
// True when both open handles reach the same file.
bool SameFile(FileHandle a, FileHandle b);
// True when the handle (NoHandle: standard output) is a device, such as the
// null device or a terminal, rather than a file or a pipe.
bool IsDevice(FileHandle handle);
// True when both names reach one existing file.
bool SameFileNames(const std::string& a, const std::string& b);
// True when two names of files the program is to write would reach one file:
// their paths agree once ".", ".." and links are resolved (the last component
// too, where it exists), or both exist and are one file (a hard link).
bool SameWrittenFile(const std::string& a, const std::string& b);

// True for an argument that is a path from the root rather than an option:
// it starts with "/", holds a second "/", and the text between the two names
// an existing directory, found ignoring case ("/tmp/a.exe", "/bin/true"). Never
// on Windows, where "/" starts every option.
bool IsRootPathArgument(const std::string& argument);
// True for an argument of that shape whether or not its first directory
// exists ("/" first, a second "/" later); never on Windows.
bool LooksLikeRootPath(const std::string& argument);

// The platform's path of a name the user typed for a file the program writes:
// "\" and "/" both separate directories here; a colon is an ordinary character.
std::string NativePath(const std::string& typed);

// True where a name may begin with a drive "X:" (Windows). Elsewhere a colon
// is an ordinary character of a name.
bool NamesHaveDrives();
// The characters that end the directory part of a name the user typed: "/"
// and "\" here, and a drive's ":" where names have drives.
const char* NameSeparators();

// The text form of the report. POSIX: UTF-8 with LF line ends, unless the
// environment variable VARNOXEL_TEXT is "dos" (code page 437 bytes, CR LF, every
// message on the report channel). Windows: always the DOS form.
bool NativeTextWanted();

// True where the program shows names as typed or found (POSIX); false where
// it shows typed names upper-cased as the original console did (Windows).
bool NamesKeepTheirCase();

// Standard streams.
bool StdoutIsTerminal();
bool StderrIsTerminal();
bool StdinIsTerminal();
// True when standard output is a terminal that shows UTF-8: the locale named
// by the first of LC_ALL, LC_CTYPE and LANG that is set says "UTF-8" or "utf8".
bool StdoutIsUtf8Terminal();
bool StderrIsUtf8Terminal();
// 0, or the I/O code of a failed write (101).
int WriteStdout(const void* data, size_t count);
void WriteStderr(const void* data, size_t count);
// Reads one line up to LF (a CR before the LF is dropped); false at the end of input.
bool ReadStdinLine(std::string& line);

// The line end of text files other tools read (the YARA rule, the ClamAV
// signature): LF here, CR LF on Windows.
const char* ToolTextLineEnd();

// The process's current directory, "/"-separated, without a trailing "/" (except the root).
std::string CurrentDirectory();
// A directory part of a mask made absolute, ending in its separator. Here
// "\" and "/" both separate, and the result is "/"-separated.
std::string ExpandDir(const std::string& directory);
// Where the configuration file is looked for after the current directory, in
// order. POSIX: the user's $XDG_CONFIG_HOME/varnoxel/varnoxel.cfg (by default
// ~/.config/varnoxel/varnoxel.cfg), then /etc/varnoxel.cfg. Windows: the
// program's directory.
std::vector<std::string> FurtherConfigFiles();
// Free bytes for a file created in the directory; -1 when the query fails.
int64_t FreeBytes(const std::string& directory);

// Resolves each component of a path the way a case-insensitive file system
// would: an exact match wins, otherwise the first name that matches ignoring
// case (in DirectoryOrder). Components that match nothing stay as given.
std::string ResolveIgnoringCase(const std::string& path);

// Wildcard match ignoring case: "*" any run, "?" one character; a pattern
// ending in ".*" also matches a name without a dot.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// The order of a directory search: upper-cased names byte by byte, ties by the names' own bytes.
bool DirectoryOrder(const std::string& a, const std::string& b);

struct DirEntry {
  std::string name;
  int64_t size = 0;    // of the file a symbolic link points to
  bool isDirectory = false;
  bool isRegular = false;  // a regular file after following links
};

// Every entry of the directory whose name matches the pattern, in DirectoryOrder.
// A directory that does not exist gives no entry.
std::vector<DirEntry> SearchDirectory(const std::string& directory, const std::string& pattern);

// A library of the system loaded by its name, found where the dynamic linker
// finds the libraries a program is linked with (never in the current
// directory), for what only some runs need; null when it cannot be loaded.
// It stays loaded for the rest of the process.
void* LoadSystemLibrary(const char* name);
// The address of one of its functions; null when it has none of that name.
void* SystemLibraryFunction(void* library, const char* name);
// The same, as the function's own type; false when it has none.
template <typename Function>
bool FindSystemLibraryFunction(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(SystemLibraryFunction(library, name));
  return function != nullptr;
}

}  // namespace platform
