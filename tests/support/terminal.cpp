#include "support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace vnxtest {
namespace {

// The test's environment less the locale variables and those that `locale` sets, plus `locale`.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& locale) {
  std::vector<std::string> env;
  auto setHere = [&](const std::string& entry) {
    for (const std::string& own : locale) {
      if (entry.rfind(own.substr(0, own.find('=') + 1), 0) == 0) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LC_CTYPE=", 0) == 0 || entry.rfind("LANG=", 0) == 0) continue;
    if (setHere(entry)) continue;
    env.push_back(entry);
  }
  env.insert(env.end(), locale.begin(), locale.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads until the other side is closed (end of file for a pipe, EIO for a
// pseudo-terminal whose last slave descriptor is gone), or, once the child has
// ended, until nothing more comes: a helper process it left behind may still
// hold the other side.
std::string Drain(int fd, pid_t child, int& status, bool& ended, std::chrono::steady_clock::time_point deadline) {
  std::string got;
  char chunk[4096];
  for (int quiet = 0; std::chrono::steady_clock::now() < deadline;) {
    if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      if (ended && ++quiet >= 5) break;
      continue;
    }
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    quiet = 0;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
  if (f != nullptr) std::fclose(f);
  return bytes;
}

void Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The two ends of a pseudo-terminal or a pipe: the test keeps `ours`, the
// program gets `theirs`. Both are -1 when they could not be opened.
struct Ends {
  int ours = -1;
  int theirs = -1;
};

Ends OpenTerminal() {
  Ends ends;
  ends.ours = posix_openpt(O_RDWR | O_NOCTTY);
  if (ends.ours >= 0 && grantpt(ends.ours) == 0 && unlockpt(ends.ours) == 0) {
    ends.theirs = open(ptsname(ends.ours), O_RDWR | O_NOCTTY);
  }
  if (ends.theirs < 0) Close(ends.ours);
  return ends;
}

Ends OpenSink(Sink sink) {
  Ends ends;
  if (sink == Sink::Terminal) {
    ends = OpenTerminal();
    if (ends.theirs < 0) return ends;
    // Raw, so that the line discipline passes the bytes as written (no LF to CR LF).
    termios mode{};
    tcgetattr(ends.theirs, &mode);
    cfmakeraw(&mode);
    tcsetattr(ends.theirs, TCSANOW, &mode);
  } else if (sink == Sink::Pipe) {
    int fds[2];
    if (pipe(fds) == 0) ends = {fds[0], fds[1]};
  }
  return ends;
}

// Gives the program `ends.theirs` as descriptor `fd` and closes both ends in it.
void Hand(posix_spawn_file_actions_t& actions, const Ends& ends, int fd) {
  posix_spawn_file_actions_adddup2(&actions, ends.theirs, fd);
  posix_spawn_file_actions_addclose(&actions, ends.theirs);
  posix_spawn_file_actions_addclose(&actions, ends.ours);
}

// Waits for the child (killed at the deadline); its exit code, -1 when a signal ended it.
int WaitForExit(pid_t child, int& status, bool ended, std::chrono::steady_clock::time_point deadline) {
  while (!ended && waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    poll(nullptr, 0, 5);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program in the directory with standard input on /dev/null or on a
// pseudo-terminal nobody types into, standard output on the sink and standard
// error on /dev/null. A program without "/" is looked for in PATH.
Captured Launch(bool terminalInput, Sink sink, const TempDir& dir, const std::string& program,
                const std::vector<std::string>& args, std::vector<std::string> env, int timeoutSeconds) {
  Captured result;
  Ends input = terminalInput ? OpenTerminal() : Ends{};
  if (terminalInput && input.theirs < 0) return result;
  Ends output = OpenSink(sink);
  if (sink != Sink::File && output.theirs < 0) {
    Close(input.ours);
    Close(input.theirs);
    return result;
  }
  TempDir streams;
  std::string outPath = streams.path() + "/out";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (terminalInput) {
    Hand(actions, input, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (sink == Sink::File) {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    Hand(actions, output, 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());

  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(argStore), envp = Pointers(env);

  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Close(input.theirs);
  Close(output.theirs);
  if (spawned == 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    bool ended = false;
    if (output.ours >= 0) result.out = Drain(output.ours, pid, status, ended, deadline);
    Close(output.ours);
    result.exitCode = WaitForExit(pid, status, ended, deadline);
    // What reached the file before a kill is kept, to show where the run stood.
    if (sink == Sink::File) result.out = ReadFile(outPath);
  }
  // The terminal of the input stays open until the program has ended, so that
  // a read of it waits instead of meeting a hang-up.
  Close(input.ours);
  Close(output.ours);
  return result;
}

// Reads both descriptors (-1: none) until both are closed or quiet after the child ended.
void DrainBoth(int outFd, int errFd, std::string& out, std::string& err, pid_t child, int& status, bool& ended,
               std::chrono::steady_clock::time_point deadline) {
  char chunk[4096];
  int fds[2] = {outFd, errFd};
  std::string* sinks[2] = {&out, &err};
  for (int quiet = 0; std::chrono::steady_clock::now() < deadline && (fds[0] >= 0 || fds[1] >= 0);) {
    if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (poll(p, 2, 100) <= 0) {
      if (ended && ++quiet >= 5) break;
      continue;
    }
    quiet = 0;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || (p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[i], chunk, sizeof chunk);
      if (n <= 0) {
        fds[i] = -1;
        continue;
      }
      sinks[i]->append(chunk, static_cast<size_t>(n));
    }
  }
}

}  // namespace

Streams RunWithStreams(const TempDir& dir, const std::vector<std::string>& args, Sink out, Sink err,
                       const std::vector<std::string>& environment, int timeoutSeconds) {
  Streams result;
  Ends output = OpenSink(out);
  Ends error = err == Sink::File ? Ends{} : OpenSink(err);
  TempDir streams;
  std::string outPath = streams.path() + "/out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out == Sink::File) {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    Hand(actions, output, 1);
  }
  if (err == Sink::File) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    Hand(actions, error, 2);
  }
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  std::vector<std::string> argStore{BinaryPath()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<std::string> env = EnvironmentWith(environment);
  std::vector<char*> argv = Pointers(argStore), envp = Pointers(env);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, BinaryPath().c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Close(output.theirs);
  Close(error.theirs);
  if (spawned == 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    bool ended = false;
    DrainBoth(output.ours, error.ours, result.out, result.err, pid, status, ended, deadline);
    result.exitCode = WaitForExit(pid, status, ended, deadline);
    if (out == Sink::File) result.out = ReadFile(outPath);
  }
  Close(output.ours);
  Close(error.ours);
  return result;
}

Captured RunToSink(Sink sink, const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& locale, int timeoutSeconds) {
  return Launch(false, sink, dir, program, args, EnvironmentWith(locale), timeoutSeconds);
}

RunResult RunWithTerminalInput(const TempDir& dir, const std::vector<std::string>& args, int timeoutSeconds) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  Captured run = Launch(true, Sink::File, dir, BinaryPath(), args, env, timeoutSeconds);
  RunResult result;
  result.exitCode = run.exitCode;
  result.out = run.out;
  result.files = dir.files();
  return result;
}

}  // namespace vnxtest
