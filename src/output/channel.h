// The output channel: the one text stream that carries every report of a run,
// bound to standard output or to the file named by OUT.
//
// Writes are collected in a buffer. It is flushed when it grows large, at every
// line end while standard output is a terminal, and whenever FlushOut is called:
// before standard input is read, before anything goes to standard output past
// the channel, and when the run ends. Into a file or a pipe, a buffer grown
// large and each comparison block's lines are handed on to be written beside
// the run (PassOnOut).
#pragma once

#include <functional>
#include <string_view>

#include "platform/platform.h"
#include "support/text.h"

void OpenHandle(const Text& name, bool overwrite);
void CloseOutHandle();
bool CanWriteFile(const Text& name, bool overwrite);
// The report's text form: native (UTF-8, LF) or the DOS form (code page 437
// bytes, CR LF); see platform::NativeTextWanted.
bool NativeText();

// A name (file name, option value) as it goes into a text of the report: its
// control characters made visible (WithVisibleControls; the C1 controls too in
// the native form); in the native form its UTF-8 characters are kept as they
// are (see MarkUtf8Characters); in the DOS form it is its other bytes.
Text ShownName(std::string_view name);

// Writes text of code page 437 bytes with CR LF line ends. In the native form
// it goes out as UTF-8 with LF; in the DOS form as the bytes, except that a
// terminal that shows UTF-8 gets their characters.
void OutWrite(std::string_view text);
// Lines that end a run (aborts, I/O failures, refusals): on standard error in
// the native form (after what the channel holds), on the channel in the DOS form.
void WriteErrorText(std::string_view text);
// A text as a report file holds it (the help file): native text or the bytes.
std::string ReportFileText(std::string_view text);
// Writes the bytes themselves wherever the channel goes (the BIN listing, and
// text put into the channel's form once by InChannelForm).
void OutWriteRaw(std::string_view bytes);
// A text of code page 437 bytes with CR LF line ends as OutWrite would pass it
// on: a writer of many lines converts its fixed pieces once and writes the
// lines with OutWriteRaw. The form holds while the channel stays bound.
std::string InChannelForm(std::string_view text);
// Writes out what the channel holds; once it returns, everything written to
// the channel has reached its destination (or the run has ended with 101).
void FlushOut();
// Hands what the channel holds on to be written, where it goes to a file or a
// pipe on another thread while the run goes on: the comparison's blocks. The
// next write of any kind waits for it, and a failure ends the run there, as it
// would have here.
void PassOnOut();
// Whether PassOnOut may write on another thread (it may unless told otherwise):
// not while the run keeps every core busy otherwise, where a third thread
// would only take turns with the others.
void AllowWritingBeside(bool allowed);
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

// Standard output taken by another writer (the JSON report on "-"): from then
// on the channel writes nothing there (an OUT file still gets the report), and
// what would go past it to standard output and the lines that end a run go to
// standard error, in either text form.
void ReserveStdout();
bool StdoutReserved();
// Writes the bytes to the reserved standard output; a failed write ends the
// run with 101 and says so on standard error.
void WriteReservedStdout(std::string_view bytes);

// The OUT file: bound to the channel by OpenHandle with its bytes kept and the
// report held back, until ReleaseOutput cuts it and writes what was held (the
// end of the run releases it too). RefuseOutFile instead drops what was held,
// leaves the file as it was (removing it when the run created it), writes the
// lines to standard error and ends the run with 149.
bool OutBoundToFile();
platform::FileHandle OutFileHandle();  // NoHandle while the channel goes to standard output
const Text& OutFileName();  // as typed
void ReleaseOutput();
// The check that ReleaseOutput runs first, however the run ends: it refuses the
// OUT file (RefuseOutFile) when it is a file the run reads or writes otherwise.
void SetReportFileCheck(std::function<void()> check);
[[noreturn]] void RefuseOutFile(std::string_view lines);
