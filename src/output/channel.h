// The output channel: the one text stream that carries every report of a run,
// bound to standard output or to the file named by OUT.
//
// Writes are collected in a buffer. It is flushed when it grows large, at every
// line end while standard output is a terminal, and whenever FlushOut is called:
// after each comparison block, before standard input is read, before anything
// goes to standard output past the channel, and when the run ends.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "support/text.h"

void OpenHandle(const Text& name, bool overwrite);
void CloseOutHandle();
bool CanWriteFile(const Text& name, bool overwrite);
// Writes text of code page 437 bytes; a terminal that shows UTF-8 gets their characters.
void OutWrite(std::string_view text);
// Writes the bytes themselves wherever the channel goes (the BIN listing).
void OutWriteRaw(std::string_view bytes);
void FlushOut();
// Flushes a channel bound to standard output and tells whether a write to
// standard output has failed, now or before. Unlike FlushOut it does not end
// the run: the caller first drops what must not outlive a lost report.
bool StdoutLost();
// True while every completed line must reach standard output at once (a terminal).
bool OutFlushesEachLine();

// Writes text straight to standard output, past the channel (after flushing it).
// A failed write to standard output, here or from the channel, ends the run
// with 101 and says so on standard error.
void WriteStdoutDirect(std::string_view text);

// The OUT file: bound to the channel by OpenHandle with its bytes kept and the
// report held back, until ReleaseOutput cuts it and writes what was held (the
// end of the run releases it too). RefuseOutFile instead drops what was held,
// leaves the file as it was (removing it when the run created it), writes the
// lines to standard error and ends the run with 149.
bool OutBoundToFile();
platform::FileHandle OutFileHandle();  // NoHandle while the channel goes to standard output
const Text& OutFileName();  // as typed
void ReleaseOutput();
[[noreturn]] void RefuseOutFile(std::string_view lines);
