#include "output/XWrite.h"

#include "files/XDOS.h"
#include "output/IOError.h"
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
};

Channel channel;

void ChannelEndStep() {
  channel.endStepRunning = true;
  int failure = 0;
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
  channel.fileFailed = true;
  channel.buffer.clear();
  xdos::WriteStdout(IOErrorLine(101, channel.fileName).data(), IOErrorLine(101, channel.fileName).size());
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

void OutWrite(std::string_view text) {
  if (!channel.open) return;
  channel.buffer.append(text);
  if (channel.buffer.size() >= FlushThreshold ||
      (channel.toTerminal && text.find('\n') != std::string_view::npos)) {
    FlushOut();
  }
}

void WriteStdoutDirect(std::string_view text) {
  FlushOut();
  xdos::WriteStdout(text.data(), text.size());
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
    xdos::CloseFile(channel.file);
    channel.file = xdos::NoHandle;
    channel.open = false;
    throw;
  }
  if (channel.file != xdos::NoHandle) xdos::CloseFile(channel.file);
  channel.file = xdos::NoHandle;
  channel.open = false;
}

void ResetOutChannel() { channel = Channel(); }
