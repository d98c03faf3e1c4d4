/*
 * Runs the whole program inside the fuzzing process and turns an outcome that breaks the rules
 * into an abort. Init has to come before RunChecked, because it puts a memory file in place of
 * standard output. RunChecked empties that file, runs the program, and reads the end of the output
 * back through StdoutTail to match it against the exit code. File names are relative and resolve
 * against the directory that Init entered.
 */
#include "app/run.h"
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace vnxfuzz {
namespace {

// Empty until Init has entered the directory. Init takes a filled value as a sign that its work is
// done, and RemoveWorkDir removes nothing while it is empty.
std::string workDir;

// The harness reads the DOS text form (every message on the report channel),
// and no configuration file of the user's reaches a run.
const bool environmentSet = (setenv("VARNOXEL_TEXT", "dos", 1),
                             setenv("XDG_CONFIG_HOME", "/nonexistent/varnoxel-fuzz", 1), true);

void RemoveWorkDir() {
  if (workDir.empty()) return;
  if (chdir("/") != 0) return;
  DIR* dir = opendir(workDir.c_str());
  if (dir != nullptr) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((workDir + "/" + name).c_str());
    }
    closedir(dir);
  }
  // rmdir succeeds only on an empty directory, hence the unlinking above.
  rmdir(workDir.c_str());
}

// The allowed ways out: 0, the configuration error or end of help 1, a rule
// file not written 65, AbortRun 149, the allocation check 255, and the I/O
// codes the platform layer gives.
bool AllowedExitCode(int code) {
  static const std::set<int> allowed = {0, 1, 2, 3, 4, 5, 65, 100, 101, 149, 150, 156, 255};
  return allowed.count(code) != 0;
}

bool Contains(const std::string& text, const char* piece) { return text.find(piece) != std::string::npos; }

std::string StdoutTail() {
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) != 0) return std::string();
  constexpr off_t TailSize = 8192;
  // With 10000 bytes of output the reading starts at 1808; with 8192 or fewer it starts at 0.
  off_t from = info.st_size > TailSize ? info.st_size - TailSize : 0;
  std::string tail(static_cast<size_t>(info.st_size - from), '\0');
  // pread leaves the descriptor's offset alone. A failed read gives -1, which the resize below
  // turns into an empty tail.
  ssize_t got = pread(STDOUT_FILENO, tail.data(), tail.size(), from);
  tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return tail;
}

// The end of the help is an empty message line (the shutdown may write more in
// extended mode); a configuration error ends in an empty line.
bool EndsLikeHelpOrConfigError(const std::string& tail) {
  // The size test comes first, since size() - 4 would wrap around on a shorter tail.
  bool configEnd = tail.size() >= 4 && tail.compare(tail.size() - 4, 4, "\r\n\r\n") == 0;
  return configEnd || Contains(tail, " \xFE \r\n");
}

void ResetStdout() {
  // Truncating alone would leave the offset where the last run stopped, and the next write would
  // then put a gap of zero bytes in front of its text.
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
    std::fprintf(stderr, "fuzz harness: cannot reset standard output\n");
    std::abort();
  }
}

}  // namespace

void Init() {
  if (!workDir.empty()) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vnxfuzzXXXXXX";
  // mkdtemp replaces the six X in place, so from here on pattern holds the real directory name.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("fuzz harness: working directory");
    std::abort();
  }
  workDir = pattern;
  std::atexit(RemoveWorkDir);
  int in = open("/dev/null", O_RDONLY);
  int out = memfd_create("vnxfuzz-stdout", 0);
  if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) {
    std::perror("fuzz harness: standard streams");
    std::abort();
  }
  close(in);
  close(out);
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this test covers it too.
  if (!out) {
    std::fprintf(stderr, "fuzz harness: cannot write %s\n", name.c_str());
    std::abort();
  }
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void CleanDirectory(const std::vector<std::string>& keep) {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  // Names are gathered first, so that the directory does not change while readdir walks it.
  std::vector<std::string> doomed;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool kept = false;
    for (const std::string& k : keep) kept = kept || k == name;
    if (!kept) doomed.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : doomed) unlink(name.c_str());
}

void Fail(const std::string& what, const std::vector<std::string>& args) {
  std::string line = "fuzz harness: " + what + "\n  arguments:";
  // The brackets keep an empty argument or one with blanks recognizable, as [] or [a b].
  for (const std::string& arg : args) line += " [" + arg + "]";
  std::fprintf(stderr, "%s\n", line.c_str());
  std::abort();
}

RunOutcome RunChecked(const std::vector<std::string>& args, const std::map<std::string, std::string>& unchanged,
                      bool outputOnStdout) {
  ResetStdout();
  RunOutcome outcome;
  outcome.exitCode = RunVarnoxel(args);
  outcome.tail = StdoutTail();
  int code = outcome.exitCode;
  if (!AllowedExitCode(code)) Fail("exit code " + std::to_string(code) + " is none of the allowed ones", args);
  if (outputOnStdout) {
    if (code == 149 && !Contains(outcome.tail, "Aborting Varnoxel\r\n")) Fail("149 without the abort line", args);
    if (code == 255 && !Contains(outcome.tail, "Aborting program.\r\n")) Fail("255 without its message", args);
    if (code == 1 && !EndsLikeHelpOrConfigError(outcome.tail))
      Fail("1 without the end of the help or a configuration error", args);
    // Code 2 has two meanings: the help refusing redirected output, or an I/O error. This text
    // excuses it from the I/O error line required below.
    bool helpRefused = code == 2 && Contains(outcome.tail, "The help system cannot work if the output is redirected");
    if (code == 65 && !Contains(outcome.tail, " written to ")) Fail("65 without the rule file it names", args);
    // The allowed codes left here are 2, 3, 4, 5, 100, 101, 150 and 156.
    if (code != 0 && code != 1 && code != 65 && code != 149 && code != 255 && !helpRefused &&
        !Contains(outcome.tail, "IO error: ")) {
      Fail("I/O exit code " + std::to_string(code) + " without an IO error line", args);
    }
  }
  // Done whatever the exit code and wherever the messages went.
  for (const auto& [name, bytes] : unchanged) {
    if (ReadFile(name) != bytes) Fail("the compared file " + name + " was changed", args);
  }
  return outcome;
}

}  // namespace vnxfuzz
