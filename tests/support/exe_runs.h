// Runs over executables: the extended output of the phases before the
// comparison (option echo, classification, start positions) and a comparison
// cut down to its first byte, so that whole runs can be checked byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace vnxtest {

// The position text of a file of the given size: "[", decimal, " / ", four hex
// digits for 0 < position < 65536 in a file below 65536 bytes, else eight, "h]".
std::string Pos(int64_t position, int64_t size);

// The options every extended run of these tests starts with: no banner, no
// configuration file, no include file, extended mode, difference listing and
// a comparison of at most one byte.
const std::vector<std::string>& ExtOptions();

// The echo of the command line in extended mode: the option arguments as
// typed, then the help line of every switch that is on, in table order.
std::string Echo(const std::vector<std::string>& optionArgs);

// Runs ExtOptions() followed by the extra options and the masks.
RunResult ExtRun(const TempDir& dir, const std::vector<std::string>& options, const std::vector<std::string>& masks);

// The full name of a file of the directory as the messages show it.
std::string NameIn(const TempDir& dir, const std::string& file);

// The classification lines of one file and the separator.
std::string Kind(const std::string& name, const std::string& text);

// Message lines from level 1 on: each pair of leading blanks of a text puts its
// line one level deeper.
std::string Nested(const std::vector<std::string>& lines);

// One file's start-position block: its name line, the nested lines and the separator.
std::string Start(const std::string& name, const std::vector<std::string>& lines);

// The same block cut short by an abort at the given level: the name line, the
// nested lines, the abort lines and the shutdown's line of a run of one file.
std::string StartAborted(const std::string& name, const std::vector<std::string>& lines, const std::string& abort,
                         int level);

struct Started {
  std::string name;
  int64_t start = 0;     // the start position
  int64_t size = 0;      // Size, as the bounds and position texts use it
  int64_t realSize = 0;  // the bytes in the file (0: the same as size)
};

// What ExtOptions() make of the rest of a run whose files stand at their start
// positions and agree in their first byte: the announced total, one block,
// the stop after one byte, "all done" and the shutdown.
std::string OneByteTail(const std::vector<Started>& files);

// "@" in an expected text stands for the file's name.
std::string Named(std::string text, const std::string& name);
std::vector<std::string> Named(std::vector<std::string> lines, const std::string& name);

// One extended run of a single file A.EXE up to its start position, and how it ends.
struct StartCase {
  const char* name;
  Image image;
  std::vector<std::string> options;  // after ExtOptions()
  const char* kind;                  // the per-file text of the classification
  std::vector<std::string> lines;    // the nested lines of the file's block
  int64_t start = 0;                 // where a run that goes on starts
  std::string abort = "";            // else the message of the abort ...
  int level = 1;                     // ... at this level (also the level of an I/O failure's shutdown)
  const char* ioError = "";          // or the text of a reported I/O failure ...
  int exitCode = 0;                  // ... with its code
};

// Runs the case and compares standard output byte for byte and the exit code.
void CheckStartRun(const StartCase& c);

}  // namespace vnxtest
