/*
 * Collects the run's output in one buffer, bound either to standard output or to the OUT file, and
 * passes it on when it reaches 65536 bytes or, on a terminal, at a line end. OpenHandle must come
 * first, since text written while the channel is closed is dropped. It also registers an end step
 * that closes the channel and reopens it on standard output, so that later output still has
 * somewhere to go.
 */
#include "output/XWrite.h"

#include "files/XDOS.h"
#include "output/IOError.h"
#include "output/XCP437.h"
#include "support/XExit.h"

namespace {

constexpr size_t FlushThreshold = 1 << 16;

struct Channel {
  bool open = false;
  bool endStepRegistered = false;
  bool endStepRunning = false;
  xdos::FileHandle file = xdos::NoHandle;  // NoHandle: standard output
  Text fileName;
  bool fileFailed = false;  // a write to the file failed: later writes are dropped
  bool toTerminal = false;
  std::string buffer;
  int stdoutShowsUtf8 = -1;  // -1: not asked yet
};

Channel channel;

// A terminal that shows UTF-8 gets the characters of the code page 437 bytes;
// files and pipes get the bytes themselves.
bool StdoutShowsUtf8() {
  if (channel.stdoutShowsUtf8 < 0) channel.stdoutShowsUtf8 = xdos::StdoutIsUtf8Terminal() ? 1 : 0;
  return channel.stdoutShowsUtf8 == 1;
}

void WriteStdoutText(std::string_view text) {
  if (!StdoutShowsUtf8()) {
    xdos::WriteStdout(text.data(), text.size());
    return;
  }
  std::string shown;
  AppendCp437AsUtf8(shown, text);
  xdos::WriteStdout(shown.data(), shown.size());
}

void AppendToChannel(std::string_view text, bool asText) {
  if (!channel.open) return;
  // Text is converted on its way into the buffer, because FlushOut writes the buffer as it stands.
  if (asText && channel.file == xdos::NoHandle && StdoutShowsUtf8()) {
    AppendCp437AsUtf8(channel.buffer, text);
  } else {
    channel.buffer.append(text);
  }
  if (channel.buffer.size() >= FlushThreshold ||
      (channel.toTerminal && text.find('\n') != std::string_view::npos)) {
    FlushOut();
  }
}

void ChannelEndStep() {
  channel.endStepRunning = true;
  int failure = 0;
  // The exit code of a failed close is held back until the channel is open again, and only then
  // ends the run.
  try {
    CloseOutHandle();
  } catch (const RunEnded& ended) {
    failure = ended.exitCode;
  }
  OpenHandle("", true);
  if (failure != 0) EndRun(failure);
}

// A failed write to the OUT file ends the run with 101; the report of it goes
// to standard output, since the file cannot take it.
[[noreturn]] void FileWriteFailed() {
  // Marked and emptied before EndRun, so that the flush in CloseOutHandle does not try the same
  // file again. The report bypasses the buffer, which is still bound to the file.
  channel.fileFailed = true;
  channel.buffer.clear();
  WriteStdoutText(IOErrorLine(101, channel.fileName));
  EndRun(101);
}

}  // namespace

void FlushOut() {
  if (channel.buffer.empty()) return;
  if (channel.file == xdos::NoHandle) {
    xdos::WriteStdout(channel.buffer.data(), channel.buffer.size());
    channel.buffer.clear();
    return;
  }
  if (channel.fileFailed) {
    channel.buffer.clear();
    return;
  }
  if (xdos::WriteBytes(channel.file, channel.buffer.data(), channel.buffer.size()) != 0) FileWriteFailed();
  channel.buffer.clear();
}

void OutWrite(std::string_view text) { AppendToChannel(text, true); }

bool OutFlushesEachLine() { return channel.open && channel.toTerminal; }

void OutWriteRaw(std::string_view bytes) { AppendToChannel(bytes, false); }

void WriteStdoutDirect(std::string_view text) {
  // What was buffered earlier must come out first, or the direct text would overtake it.
  FlushOut();
  WriteStdoutText(text);
}

bool CanWriteFile(const Text& name, bool overwrite) {
  if (!xdos::ExistsForReading(xdos::NativePath(name))) return true;
  return overwrite;
}

void OpenHandle(const Text& name, bool overwrite) {
  if (channel.open) {
    WriteStdoutDirect("internal error: OpenHandle\r\n");
    return;
  }
  Text target = name;
  // An existing file that may not be overwritten clears the name, which sends the output to
  // standard output instead.
  if (!target.empty() && xdos::ExistsForReading(xdos::NativePath(target)) && !overwrite) target.clear();

  int createCode = 0;
  channel.file = xdos::NoHandle;
  channel.fileName = target;
  channel.fileFailed = false;
  if (!target.empty()) {
    createCode = xdos::CreateFile(xdos::NativePath(target), channel.file);
    if (createCode != 0) channel.file = xdos::NoHandle;
  }
  channel.toTerminal = channel.file == xdos::NoHandle && xdos::StdoutIsTerminal();
  // Set before IOAbort below, so that the report of a failed creation finds an open channel.
  channel.open = true;
  if (!channel.endStepRegistered && !channel.endStepRunning) {
    channel.endStepRegistered = true;
    RegisterEndStep(ChannelEndStep);
  }
  // An OUT file that cannot be created is reported on standard output.
  IOAbort(createCode, target);
}

void CloseOutHandle() {
  if (!channel.open) return;
  try {
    FlushOut();
  } catch (const RunEnded&) {
    // The channel is left closed before the exception goes on; otherwise the OpenHandle in
    // ChannelEndStep would find it open and refuse.
    xdos::CloseFile(channel.file);
    channel.file = xdos::NoHandle;
    channel.open = false;
    throw;
  }
  if (channel.file != xdos::NoHandle) xdos::CloseFile(channel.file);
  channel.file = xdos::NoHandle;
  channel.open = false;
}

// Buffered text is dropped unwritten, and the next OpenHandle registers the end step anew.
void ResetOutChannel() { channel = Channel(); }
