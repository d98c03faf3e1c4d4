// What every fuzz target shares: a private working directory, the standard
// streams out of the way, and one whole in-process run with the checks that
// hold for any input (an allowed exit code, the message that goes with it,
// compared files left as they were).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vnxfuzz {

// Once per process: makes a temporary directory and enters it, puts /dev/null
// on standard input (the help ends at once) and an in-memory file on standard
// output. The directory is removed when the process ends normally.
void Init();

// Writes a file of the working directory.
void WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& name);

// Removes every entry of the working directory that is not named in `keep`
// (files that a run created: include files, OUT files).
void CleanDirectory(const std::vector<std::string>& keep);

struct RunOutcome {
  int exitCode = 0;
  std::string tail;  // the last bytes of standard output
};

// Runs the program on the arguments and checks the outcome; a violation is
// reported on standard error and aborts the process, so libFuzzer keeps the input.
// `unchanged` holds files (name and bytes) that must be byte-identical afterwards;
// `outputOnStdout` is false when OUT may have moved the messages to a file.
RunOutcome RunChecked(const std::vector<std::string>& args, const std::map<std::string, std::string>& unchanged,
                      bool outputOnStdout = true);

[[noreturn]] void Fail(const std::string& what, const std::vector<std::string>& args);

}  // namespace vnxfuzz
