// The progress line of a long comparison: on standard error when that is a
// terminal the listing does not go to, shown once the comparison has run for
// about a second, rewritten in place and erased at the end. Pipes, files and
// the report never see it.
#pragma once

#include <cstdint>

// Begins a comparison of `total` bytes; `listingOnThatTerminal` says that the
// listing is written to standard output and standard output is a terminal.
void StartProgress(int64_t total, bool listingOnThatTerminal);
// `done` bytes compared so far.
void ShowProgress(int64_t done);
// Takes the line off the terminal (also before anything else is written to
// standard error); a later ShowProgress does not bring it back.
void EndProgress();
