#include "output/channel.h"

#include <functional>
#include <memory>
#include <utility>

#include "output/cp437.h"
#include "output/io_errors.h"
#include "output/progress.h"
#include "output/message_log.h"
#include "platform/background_task.h"
#include "platform/platform.h"
#include "support/run_end.h"
#include "support/run_state.h"

namespace {

constexpr size_t FlushThreshold = 1 << 18;

struct Channel {
  bool open = false;
  bool endStepRegistered = false;
  bool endStepRunning = false;
  platform::FileHandle file = platform::NoHandle;  // NoHandle: standard output
  Text fileName;
  bool fileFailed = false;  // a write to the file failed: later writes are dropped
  bool fileCreated = false;  // the run created the file (it did not exist)
  bool held = false;  // the file's old bytes are kept and nothing is written until ReleaseOutput
  bool stdoutFailed = false;  // a write to standard output failed: later writes are dropped
  bool stdoutReserved = false;  // another writer has standard output: the channel writes nothing there
  bool toTerminal = false;
  bool toDevice = false;  // the null device takes a write at once: not worth another thread
  std::string buffer;
  std::function<void()> reportFileCheck;  // runs once before the OUT file is first written
  int stdoutShowsUtf8 = -1;  // -1: not asked yet
  int nativeText = -1;       // -1: not asked yet
  // A long report into a file or a pipe is written on another thread while the
  // run makes its next bytes: one write at a time, whose result is taken
  // before anything else is written anywhere.
  std::unique_ptr<platform::BackgroundTask> writer;
  std::string writing;  // the bytes of the write under way
  bool writePending = false;
  bool writingStdout = false;  // it goes to standard output, not the OUT file
  int writeResult = 0;
  bool writesBeside = true;  // off while the run's other work takes every core

  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  // A run that ended without its end steps still lets go of the file, once
  // the write under way has ended.
  ~Channel() {
    try {
      if (writePending) writer->wait();
    } catch (...) {
      // The write reports its result, not an exception.
    }
    if (file != platform::NoHandle) platform::CloseFile(file);
  }
};

RunScoped<Channel> currentChannel;

Channel& TheChannel() { return currentChannel.get(); }

// A terminal that shows UTF-8 gets the characters of the code page 437 bytes;
// files and pipes get the bytes themselves.
bool StdoutShowsUtf8() {
  Channel& channel = TheChannel();
  if (channel.stdoutShowsUtf8 < 0) channel.stdoutShowsUtf8 = platform::StdoutIsUtf8Terminal() ? 1 : 0;
  return channel.stdoutShowsUtf8 == 1;
}

void AwaitWrite();

// Standard error gets the native text, or in the DOS form the bytes (their
// characters on a terminal that shows UTF-8).
void WriteStderrText(std::string_view text) {
  AwaitWrite();
  EndProgress();
  std::string shown;
  if (NativeText()) {
    AppendCp437AsNativeText(shown, text);
  } else if (platform::StderrIsUtf8Terminal()) {
    AppendCp437AsUtf8(shown, text);
  } else {
    shown = text;
  }
  platform::WriteStderr(shown.data(), shown.size());
}

// A failed write to standard output: later writes are dropped, and the report
// of it goes to standard error, since standard output cannot take it.
void MarkStdoutFailed() {
  Channel& channel = TheChannel();
  channel.stdoutFailed = true;
  channel.buffer.clear();
  LogMessage(IOErrorLine(101, ""));
  WriteStderrText(IOErrorLine(101, ""));
}

// Writes the bytes to standard output; false when that failed (now or before).
bool StdoutTakes(std::string_view bytes) {
  if (TheChannel().stdoutFailed) return false;
  if (platform::WriteStdout(bytes.data(), bytes.size()) == 0) return true;
  MarkStdoutFailed();
  return false;
}

// A failed write to standard output ends the run with 101.
void WriteStdoutBytes(std::string_view bytes) {
  AwaitWrite();
  bool failedBefore = TheChannel().stdoutFailed;
  if (!StdoutTakes(bytes) && !failedBefore) EndRun(101);
}

void WriteStdoutText(std::string_view text) {
  if (!NativeText() && !StdoutShowsUtf8()) {
    WriteStdoutBytes(text);
    return;
  }
  std::string shown;
  if (NativeText()) {
    AppendCp437AsNativeText(shown, text);
  } else {
    AppendCp437AsUtf8(shown, text);
  }
  WriteStdoutBytes(shown);
}

// Appends the text as the channel's destination takes it.
void AppendInChannelForm(std::string& out, std::string_view text) {
  if (NativeText()) {
    AppendCp437AsNativeText(out, text);
  } else if (TheChannel().file == platform::NoHandle && StdoutShowsUtf8()) {
    AppendCp437AsUtf8(out, text);
  } else {
    out.append(text);
  }
}

void AppendToChannel(std::string_view text, bool asText) {
  Channel& channel = TheChannel();
  if (!channel.open) return;
  if (channel.stdoutReserved && channel.file == platform::NoHandle) return;
  if (asText) {
    AppendInChannelForm(channel.buffer, text);
  } else {
    channel.buffer.append(text);
  }
  if (channel.toTerminal && text.find('\n') != std::string_view::npos) {
    FlushOut();
  } else if (channel.buffer.size() >= FlushThreshold) {
    PassOnOut();
  }
}

void ChannelEndStep() {
  Channel& channel = TheChannel();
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
// where the lines that end a run go, and in the DOS form to standard output,
// since the file cannot take it.
[[noreturn]] void FileWriteFailed() {
  Channel& channel = TheChannel();
  channel.fileFailed = true;
  channel.buffer.clear();
  LogMessage(IOErrorLine(101, channel.fileName));
  if (NativeText() || channel.stdoutReserved) {
    WriteStderrText(IOErrorLine(101, channel.fileName));
  } else {
    WriteStdoutText(IOErrorLine(101, channel.fileName));
  }
  EndRun(101);
}

// Waits for the write under way; gives its result.
int WaitForWrite() {
  Channel& channel = TheChannel();
  if (!channel.writePending) return 0;
  channel.writePending = false;
  channel.writer->wait();
  return channel.writeResult;
}

// Takes the result of the write under way as a write made there and then
// would: a failure ends the run with 101.
void AwaitWrite() {
  Channel& channel = TheChannel();
  bool toStdout = channel.writingStdout;
  if (WaitForWrite() == 0) return;
  if (!toStdout) FileWriteFailed();
  if (channel.stdoutFailed) return;
  MarkStdoutFailed();
  EndRun(101);
}

// Where the channel's bytes may be written on another thread: a file or a
// pipe, not a device (a terminal shows each line as it comes), and only what
// is being written at all.
bool WritesBeside() {
  Channel& channel = TheChannel();
  if (channel.toDevice || !channel.writesBeside) return false;
  if (channel.file == platform::NoHandle) return !channel.stdoutFailed;
  return !channel.held && !channel.fileFailed;
}

}  // namespace

bool NativeText() {
  Channel& channel = TheChannel();
  if (channel.nativeText < 0) channel.nativeText = platform::NativeTextWanted() ? 1 : 0;
  return channel.nativeText == 1;
}

Text ShownName(std::string_view name) {
  // A name's control characters would act on the terminal or split a line.
  if (!NativeText()) return WithVisibleControls(name, false);
  return MarkUtf8Characters(WithVisibleControls(name, true));
}

std::string ReportFileText(std::string_view text) {
  if (!NativeText()) return std::string(text);
  std::string shown;
  AppendCp437AsNativeText(shown, text);
  return shown;
}

void WriteErrorText(std::string_view text) {
  Channel& channel = TheChannel();
  bool channelOnReservedStdout = channel.stdoutReserved && channel.file == platform::NoHandle;
  if (!NativeText() && !channelOnReservedStdout) {
    OutWrite(text);
    return;
  }
  FlushOut();
  WriteStderrText(text);
}

void PassOnOut() {
  Channel& channel = TheChannel();
  if (channel.buffer.empty()) return;
  if (!WritesBeside()) {
    FlushOut();
    return;
  }
  AwaitWrite();
  if (!channel.writer) {
    channel.writer = std::make_unique<platform::BackgroundTask>(platform::BackgroundTask::Idle::Sleeps);
  }
  std::swap(channel.buffer, channel.writing);
  channel.buffer.clear();
  channel.writingStdout = channel.file == platform::NoHandle;
  channel.writeResult = 0;
  channel.writePending = true;
  channel.writer->start([&channel, file = channel.file] {
    const std::string& bytes = channel.writing;
    channel.writeResult = file == platform::NoHandle ? platform::WriteStdout(bytes.data(), bytes.size())
                                                     : platform::WriteBytes(file, bytes.data(), bytes.size());
  });
}

void AllowWritingBeside(bool allowed) { TheChannel().writesBeside = allowed; }

void FlushOut() {
  Channel& channel = TheChannel();
  AwaitWrite();
  if (channel.buffer.empty()) return;
  if (channel.file == platform::NoHandle) {
    WriteStdoutBytes(channel.buffer);
    channel.buffer.clear();
    return;
  }
  if (channel.held) return;
  if (channel.fileFailed) {
    channel.buffer.clear();
    return;
  }
  if (platform::WriteBytes(channel.file, channel.buffer.data(), channel.buffer.size()) != 0) FileWriteFailed();
  channel.buffer.clear();
}

bool StdoutLost() {
  Channel& channel = TheChannel();
  // A write to standard output that failed says so as one made now would; the
  // caller ends the run.
  if (channel.writingStdout && WaitForWrite() != 0 && !channel.stdoutFailed) MarkStdoutFailed();
  AwaitWrite();
  if (channel.file == platform::NoHandle && !channel.buffer.empty()) {
    StdoutTakes(channel.buffer);
    channel.buffer.clear();
  }
  return channel.stdoutFailed;
}

void OutWrite(std::string_view text) { AppendToChannel(text, true); }

bool OutFlushesEachLine() {
  Channel& channel = TheChannel();
  return channel.open && channel.toTerminal;
}

void OutWriteRaw(std::string_view bytes) { AppendToChannel(bytes, false); }

std::string InChannelForm(std::string_view text) {
  std::string shown;
  AppendInChannelForm(shown, text);
  return shown;
}

void WriteStdoutDirect(std::string_view text) {
  FlushOut();
  if (TheChannel().stdoutReserved) {
    WriteStderrText(text);
    return;
  }
  WriteStdoutText(text);
}

void ReserveStdout() { TheChannel().stdoutReserved = true; }

bool StdoutReserved() { return TheChannel().stdoutReserved; }

void WriteReservedStdout(std::string_view bytes) { WriteStdoutBytes(bytes); }

bool CanWriteFile(const Text& name, bool overwrite) {
  if (!platform::ExistsForReading(platform::NativePath(name))) return true;
  return overwrite;
}

void OpenHandle(const Text& name, bool overwrite) {
  Channel& channel = TheChannel();
  if (channel.open) {
    WriteStdoutDirect("internal error: OpenHandle\r\n");
    return;
  }
  Text target = name;
  if (!target.empty() && platform::ExistsForReading(platform::NativePath(target)) && !overwrite) target.clear();

  int createCode = 0;
  channel.file = platform::NoHandle;
  channel.fileName = target;
  channel.fileFailed = false;
  channel.held = false;
  if (!target.empty()) {
    // Opened without cutting it: until ReleaseOutput has checked that the file
    // is no compared file, its bytes stay as they are and nothing is written.
    createCode = platform::OpenForWriting(platform::NativePath(target), channel.file, channel.fileCreated);
    if (createCode != 0) channel.file = platform::NoHandle;
    channel.held = createCode == 0;
  }
  channel.toTerminal = channel.file == platform::NoHandle && platform::StdoutIsTerminal();
  channel.toDevice = platform::IsDevice(channel.file);
  channel.open = true;
  if (!channel.endStepRegistered && !channel.endStepRunning) {
    channel.endStepRegistered = true;
    RegisterEndStep(ChannelEndStep);
  }
  // An OUT file that cannot be created is reported on standard output.
  IOAbort(createCode, target);
}

void CloseOutHandle() {
  Channel& channel = TheChannel();
  if (!channel.open) return;
  try {
    ReleaseOutput();
    FlushOut();
  } catch (const RunEnded&) {
    platform::CloseFile(channel.file);
    channel.file = platform::NoHandle;
    channel.open = false;
    throw;
  }
  if (channel.file != platform::NoHandle) platform::CloseFile(channel.file);
  channel.file = platform::NoHandle;
  channel.open = false;
}

bool OutBoundToFile() {
  Channel& channel = TheChannel();
  return channel.open && channel.file != platform::NoHandle;
}

platform::FileHandle OutFileHandle() {
  Channel& channel = TheChannel();
  return channel.open ? channel.file : platform::NoHandle;
}

const Text& OutFileName() { return TheChannel().fileName; }

void SetReportFileCheck(std::function<void()> check) { TheChannel().reportFileCheck = std::move(check); }

void ReleaseOutput() {
  Channel& channel = TheChannel();
  if (!channel.held) return;
  if (channel.reportFileCheck) {
    // Taken out first: a refusal from the check releases nothing again.
    std::function<void()> check = std::move(channel.reportFileCheck);
    channel.reportFileCheck = nullptr;
    check();
  }
  channel.held = false;
  if (platform::TruncateFile(channel.file) != 0) FileWriteFailed();
  FlushOut();
}

void RefuseOutFile(std::string_view lines) {
  Channel& channel = TheChannel();
  // Nothing was written to the file held back; a write under way (elsewhere) ends first.
  (void)WaitForWrite();
  channel.buffer.clear();
  channel.held = false;
  platform::CloseFile(channel.file);
  // A file this run created holds nothing of anyone's; a file that was there keeps its bytes.
  if (channel.fileCreated) (void)platform::DeleteFile(platform::NativePath(channel.fileName));
  channel.file = platform::NoHandle;
  channel.open = false;
  WriteStderrText(lines);
  EndRun(149);
}
