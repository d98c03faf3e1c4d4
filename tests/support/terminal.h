// Runs a program with its standard output on a pseudo-terminal, a pipe or a
// file, with chosen locale variables, and collects what it wrote there; or runs
// the binary under test with a pseudo-terminal as its standard input.
#pragma once

#include <string>
#include <vector>

#include "support/e2e.h"

namespace vnxtest {

enum class Sink { Terminal, Pipe, File };

struct Captured {
  int exitCode = -1;  // -1: killed by a signal or timed out
  std::string out;    // the bytes that reached the sink (a terminal in raw mode passes them unchanged)
};

// Standard input and error are /dev/null. The environment is the test's own
// without LC_ALL, LC_CTYPE and LANG, plus the entries of `locale` ("NAME=value").
Captured RunToSink(Sink sink, const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& locale, int timeoutSeconds = 60);

// Standard output and standard error each on a sink of their own (Sink::File
// means /dev/null for standard error), standard input on /dev/null, with the
// environment of the test less the locale variables plus `environment`.
struct Streams {
  int exitCode = -1;
  std::string out;
  std::string err;
};
Streams RunWithStreams(const TempDir& dir, const std::vector<std::string>& args, Sink out, Sink err,
                       const std::vector<std::string>& environment, int timeoutSeconds = 60);

// Runs the binary under test in the directory with standard input on a
// pseudo-terminal that nobody types into (a run that waits for it is killed at
// the timeout), standard output in a file and standard error to /dev/null.
// The environment is the test's own. Returns the exit code, standard output
// and the files left in the directory.
RunResult RunWithTerminalInput(const TempDir& dir, const std::vector<std::string>& args, int timeoutSeconds);

}  // namespace vnxtest
