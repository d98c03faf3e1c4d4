/*
 * Turns an I/O result code into a text, the text into a report line, and a code other than 0 into
 * the end of the run. IOAbort sends the same line to the message log and to the error output
 * before it ends the run.
 */
#include "output/io_errors.h"

#include "output/channel.h"
#include "output/message_log.h"
#include "support/run_end.h"

namespace {

struct CodeText {
  int32_t code;
  const char* text;
};

constexpr CodeText IOTexts[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "No more files"},
    {32, "Cannot open file for reading"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Bad drive request struct length"},
    {152, "Drive not ready"},
    {153, "Cannot read from file"},
    {154, "CRC error in data"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
};

}  // namespace

Text IOErrorText(int32_t code) {
  for (const CodeText& entry : IOTexts) {
    if (entry.code == code) return entry.text;
  }
  // A code that the table lacks, such as 7, gives "Unknown IO Error #7".
  return cat("Unknown IO Error #", IntToText(code));
}

Text IOErrorLine(int32_t code, const Text& context) {
  Text line = cat("IO error: ", IOErrorText(code));
  // The cut comes before ShownName, so the limit counts the bytes of the context as given, not
  // those of its shown form.
  if (!context.empty()) line = cat(line, " - ", ShownName(CutText(context, 67)));
  return line + "\r\n";
}

void IOAbort(int32_t code, const Text& context) {
  if (code == 0) return;
  LogMessage(IOErrorLine(code, context));
  WriteErrorText(IOErrorLine(code, context));
  // The result code is also the exit code: code 2 without a context writes "IO error: File not
  // found" and ends with 2.
  EndRun(code);
}
