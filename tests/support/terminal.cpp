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

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& locale) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LC_CTYPE=", 0) == 0 || entry.rfind("LANG=", 0) == 0) continue;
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

}  // namespace

Captured RunToSink(Sink sink, const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& locale, int timeoutSeconds) {
  Captured result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());

  int readSide = -1, writeSide = -1;
  TempDir streams;
  std::string outPath = streams.path() + "/out";
  if (sink == Sink::Terminal) {
    readSide = posix_openpt(O_RDWR | O_NOCTTY);
    if (readSide >= 0 && grantpt(readSide) == 0 && unlockpt(readSide) == 0) {
      writeSide = open(ptsname(readSide), O_RDWR | O_NOCTTY);
    }
    if (writeSide < 0) return result;
    // Raw, so that the line discipline passes the bytes as written (no LF to CR LF).
    termios mode{};
    tcgetattr(writeSide, &mode);
    cfmakeraw(&mode);
    tcsetattr(writeSide, TCSANOW, &mode);
  } else if (sink == Sink::Pipe) {
    int ends[2];
    if (pipe(ends) != 0) return result;
    readSide = ends[0];
    writeSide = ends[1];
  }
  if (sink == Sink::File) {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, writeSide, 1);
    posix_spawn_file_actions_addclose(&actions, writeSide);
    posix_spawn_file_actions_addclose(&actions, readSide);
  }

  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<std::string> envStore = EnvironmentWith(locale);
  std::vector<char*> argv = Pointers(argStore), envp = Pointers(envStore);

  pid_t pid = 0;
  // A program without "/" is looked for in PATH.
  int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (writeSide >= 0) close(writeSide);
  if (spawned != 0) {
    if (readSide >= 0) close(readSide);
    return result;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  bool ended = false;
  if (readSide >= 0) {
    result.out = Drain(readSide, pid, status, ended, deadline);
    close(readSide);
  }
  while (!ended && waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return result;
    }
    poll(nullptr, 0, 5);
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (sink == Sink::File) result.out = ReadFile(outPath);
  return result;
}

}  // namespace vnxtest
