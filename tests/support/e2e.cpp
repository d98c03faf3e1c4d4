/*
 * Starts the program under test as a child process in a directory and gathers its exit code, its
 * output bytes and the files it leaves into a RunResult. Most runs go through
 * RunBinaryInDirectory, which polls for the child and kills it at a deadline; StartIn and
 * WaitForExit split that work for tests that act on a running child, and RunInShell puts a shell
 * in between. Apart from the shell route, a child gets its directory by a brief change of the test
 * process's own, so runs must not be started from several threads at once. The small text helpers
 * build or take apart the message lines that output is compared with.
 */
#include "support/e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if __has_include(<capstone/capstone.h>)
#include <capstone/capstone.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "decode/decoder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace vnxtest {
namespace {

// mkdtemp fills in the X's in place, so the pattern has to be a writable string. Resolving
// symbolic links afterwards makes path() agree with the working directory a child sees.
std::string MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "vnxtestXXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return fs::canonical(pattern).string();
}

// A file that cannot be opened reads as an empty string, so a caller cannot tell it from an empty
// file.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

TempDir::TempDir() : path_(MakeTempDir()) {}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  // An absolute `relative` would replace path_ in this join and write outside the directory, so
  // pass relative paths only.
  fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::mkdir(const std::string& relative) const { fs::create_directories(fs::path(path_) / relative); }

std::map<std::string, std::string> TempDir::files() const { return FilesBelow(path_); }

std::map<std::string, std::string> FilesBelow(const std::string& directory) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    // is_regular_file follows links, so a link to a file would pass it; the second test is what
    // leaves links out.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      found[fs::relative(entry.path(), directory).string()] = ReadWhole(entry.path().string());
    }
  }
  return found;
}

// The environment is asked at each call, and a variable that is set wins over the compiled-in path
// of the same name.
std::string BinaryPath() {
  const char* fromEnvironment = std::getenv("VARNOXEL_BIN");
  return fromEnvironment != nullptr ? fromEnvironment : VARNOXEL_BIN;
}

RunResult RunIn(const TempDir& dir, const std::vector<std::string>& args, const std::string& stdinBytes,
              int timeoutSeconds) {
  return RunInDirectory(dir.path(), args, stdinBytes, timeoutSeconds);
}

RunResult RunInSubdirectory(const TempDir& dir, const std::string& relative, const std::vector<std::string>& args) {
  return RunInDirectory(dir.path() + "/" + relative, args, "", 30);
}

namespace {

RunResult RunBinaryInDirectory(const std::string& binary, const std::string& directory,
                               const std::vector<std::string>& args, const std::string& stdinBytes,
                               int timeoutSeconds) {
  // Standard streams go through files outside the directory, so that they are
  // not among the files left behind and no pipe can dead-lock.
  TempDir streams;
  std::string inPath = streams.path() + "/in", outPath = streams.path() + "/out", errPath = streams.path() + "/err";
  streams.write("in", stdinBytes);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens these itself while it starts. The paths are absolute, so the change of
  // directory before the spawn does not affect them.
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::string program = binary;
  std::vector<char*> argv;
  argv.push_back(program.data());
  // argv holds bare pointers into `program` and `copies`, so neither may change or go away before
  // the spawn.
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The child inherits its working directory from this process. A relative binary path would
  // therefore be looked up from `directory`, not from where the tests started.
  std::string oldCwd = fs::current_path().string();
  fs::current_path(directory);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  // The old directory comes back and the actions are freed before the result is checked, so a
  // failed start throws without leaving the process in the wrong place.
  fs::current_path(oldCwd);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + binary);

  RunResult result;
  int status = 0;
  // The steady clock keeps the timeout right when the system time is changed during a run.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    // With WNOHANG waitpid returns 0 at once while the child still runs, which leaves room for the
    // deadline test below.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // This second wait blocks until the killed child is gone, so no zombie stays behind and
      // nothing writes to the files read below. The status -1 then marks the timeout.
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A program that exits with 149 gives 149; one ended by a signal or by the deadline gives -1.
  result.exitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  // This takes in the files that the test put there before the run as well as those the program
  // made.
  result.files = FilesBelow(directory);
  return result;
}

}  // namespace

RunResult RunInDirectory(const std::string& directory, const std::vector<std::string>& args,
                         const std::string& stdinBytes, int timeoutSeconds) {
  return RunBinaryInDirectory(BinaryPath(), directory, args, stdinBytes, timeoutSeconds);
}

RunResult RunBinaryIn(const std::string& binary, const TempDir& dir, const std::vector<std::string>& args,
                      int timeoutSeconds) {
  return RunBinaryInDirectory(binary, dir.path(), args, "", timeoutSeconds);
}

// The caller keeps its own copies of both descriptors and must close its end of a pipe before the
// child can see end of file. Descriptor 0 is replaced first, so stdoutFd must not be 0. The
// returned child stays unreaped until WaitForExit collects it.
int StartIn(const TempDir& dir, const std::vector<std::string>& args, int stdinFd, int stdoutFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // A runner started in the background ignores SIGINT, and the program keeps
  // a signal ignored at its start.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  // The empty mask unblocks signals that the runner had blocked, which a child would otherwise
  // inherit.
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Both sets have an effect only when their flags are given here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string binary = BinaryPath();
  std::vector<std::string> copies(args);
  std::vector<char*> argv = {binary.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string oldCwd = fs::current_path().string();
  fs::current_path(dir.path());
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), environ);
  fs::current_path(oldCwd);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + binary);
  return pid;
}

// The pid must be a child that has not been waited for yet, and one call uses it up. The child is
// looked at before the deadline, so a run that has already ended gives its code even with a
// timeout of 0.
int WaitForExit(int pid, int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t TemporaryCount(const std::string& directory) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    // Looks for the prefix at position 0 only and for the suffix at the end: ".vnx12.tmp" counts,
    // ".vnx12" and "a.vnx.tmp" do not. Subdirectories are not searched.
    if (name.rfind(".vnx", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) ++count;
  }
  return count;
}

std::string Separator() { return std::string(76, '\xC4'); }

std::string VersionLine() {
#if __has_include(<capstone/capstone.h>)
  // Having the header at build time is not enough: without working decoding the answer falls
  // through to the last line, as in a build without Capstone.
  if (decode::DecodingAvailable()) {
    return "Varnoxel 3.49rmx, instructions decoded by Capstone " + std::to_string(CS_API_MAJOR) + "." +
           std::to_string(CS_API_MINOR) + "." + std::to_string(CS_VERSION_EXTRA);
  }
#endif
  return "Varnoxel 3.49rmx, no instruction decoder";
}

// Each level adds two blanks after the bullet, so Line("x", 1) is " \xFE   x" and CR LF. The level
// must not be negative, as the cast would turn it into a huge length.
std::string Line(const std::string& text, int level) {
  return " \xFE " + std::string(2 * static_cast<size_t>(level), ' ') + text + "\r\n";
}

std::string AbortLines(const std::string& text, int level) {
  return Line(text, level) + Line("Aborting Varnoxel", level);
}

std::string SeparatorLine() { return Line(Separator()); }

// Finds the fixed end of each classification line and goes back to the nearest bullet before it;
// the name is what lies between. In " \xFE /t/A.COM: is a normal/COM file" the end is found at 11
// and the name starts at 3, which gives the 8 characters "/t/A.COM".
std::vector<std::string> OpenedNames(const std::string& out) {
  const std::string bullet = " \xFE ", kind = ": is a normal/COM file\r\n";
  std::vector<std::string> names;
  for (size_t at = out.find(kind); at != std::string::npos; at = out.find(kind, at + 1)) {
    size_t start = out.rfind(bullet, at) + bullet.size();
    names.push_back(out.substr(start, at - start));
  }
  return names;
}

namespace {

// A word for sh -c, in single quotes.
std::string ShellWord(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word opened again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

RunResult RunInShell(const TempDir& dir, const std::string& setup, const std::vector<std::string>& args,
                     const std::string& stdoutTarget) {
  TempDir streams;
  std::string out = stdoutTarget.empty() ? streams.path() + "/out" : stdoutTarget;
  // The inner sh gets the binary as $0 and the arguments as "$@", so they pass through `setup`
  // without being parsed again. exec then puts the program in place of that shell, which hands on
  // its limits and ignored signals. The redirections belong to the outer shell and are in place
  // before `setup` runs.
  std::string command = "cd " + ShellWord(dir.path()) + " && sh -c " + ShellWord(setup + " exec \"$0\" \"$@\"") + " " +
                        ShellWord(BinaryPath());
  for (const std::string& arg : args) command.append(" ").append(ShellWord(arg));
  command += " > " + ShellWord(out) + " 2> " + ShellWord(streams.path() + "/err");
  // Unlike the other runs this one has no deadline, so the program has to end by itself.
  int status = std::system(command.c_str());
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // With a target given, `out` stays empty, as a device cannot be read back.
  if (stdoutTarget.empty()) result.out = ReadWhole(out);
  result.err = ReadWhole(streams.path() + "/err");
  result.files = dir.files();
  return result;
}

}  // namespace vnxtest
