// End-to-end harness: runs the built varnoxel binary in a fresh temporary
// directory and collects its standard output, exit code and the files left behind.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vnxtest {

// A temporary directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file (creating its directories) relative to the directory.
  void write(const std::string& relative, const std::string& bytes) const;
  void mkdir(const std::string& relative) const;
  // Every regular file below the directory, by relative path.
  std::map<std::string, std::string> files() const;

 private:
  std::string path_;
};

struct RunResult {
  int exitCode = -1;       // -1: killed by a signal or timed out
  std::string out;         // standard output, byte for byte
  std::string err;         // standard error
  std::map<std::string, std::string> files;  // files left in the directory
};

// Runs the binary with the arguments in the directory, feeding stdin.
RunResult RunIn(const TempDir& dir, const std::vector<std::string>& args, const std::string& stdinBytes = "",
              int timeoutSeconds = 30);

// Runs another binary (such as the program of the other platform) the same way.
RunResult RunBinaryIn(const std::string& binary, const TempDir& dir, const std::vector<std::string>& args,
                      int timeoutSeconds = 30);

// The same in a directory given by its path, or by its path below a temporary directory.
RunResult RunInDirectory(const std::string& directory, const std::vector<std::string>& args,
                         const std::string& stdinBytes = "", int timeoutSeconds = 30);
RunResult RunInSubdirectory(const TempDir& dir, const std::string& relative, const std::vector<std::string>& args);

// Runs the binary through sh in the directory: `setup` (shell commands ending
// in ";" or "&&", such as limits and traps) runs first in the same shell.
// Standard output goes to `stdoutTarget` when it is given (a device such as
// /dev/full), else it is collected; standard error is collected.
RunResult RunInShell(const TempDir& dir, const std::string& setup, const std::vector<std::string>& args,
                     const std::string& stdoutTarget = "");

// Every regular file below the directory, by relative path (links left out).
std::map<std::string, std::string> FilesBelow(const std::string& directory);

// Starts the binary in the directory and leaves it running, its standard input
// and output on the descriptors given, standard error on /dev/null; the
// interrupts SIGINT, SIGTERM, SIGHUP and SIGPIPE at their default, whatever
// the test runner ignores.
int StartIn(const TempDir& dir, const std::vector<std::string>& args, int stdinFd, int stdoutFd);
// Waits for the started run to end: its exit code, or -1 when a signal ended it
// or it did not end in time (it is killed then).
int WaitForExit(int pid, int timeoutSeconds);
// The temporaries of written files (".vnx*.tmp") in the directory.
size_t TemporaryCount(const std::string& directory);

// The path of the binary under test (VARNOXEL_BIN in the environment, else the built one).
std::string BinaryPath();

// What --version answers (without its line end): the version, and the
// Capstone the tests were built against, as the programs link the same one.
std::string VersionLine();

// Message lines as the program writes them.
std::string Line(const std::string& text, int level = 0);  // " \xFE ", indentation, text, CR LF
std::string AbortLines(const std::string& text, int level = 0);
std::string Separator();
std::string SeparatorLine();

// The Names of the opened files, from the classification lines of extended mode.
std::vector<std::string> OpenedNames(const std::string& out);

}  // namespace vnxtest
