#include "options/ini_reader.h"

#include "output/channel.h"
#include "output/message_log.h"
#include "support/run_end.h"

namespace {

constexpr char CtrlZ = '\x1A';

// The next byte without taking it, or -1 at the end. A failing read ends the file.
int PeekByte(IniText& ini) {
  if (ini.atEnd) return -1;
  if (ini.at == ini.count) {
    size_t got = 0;
    if (platform::ReadBytes(ini.file, ini.buffer.data(), ini.buffer.size(), got) != 0) got = 0;
    ini.count = got;
    ini.at = 0;
    if (got == 0) ini.atEnd = true;
  }
  if (!ini.atEnd && ini.buffer[ini.at] == CtrlZ) ini.atEnd = true;
  return ini.atEnd ? -1 : static_cast<unsigned char>(ini.buffer[ini.at]);
}

int NextByte(IniText& ini) {
  int c = PeekByte(ini);
  if (c >= 0) ++ini.at;
  return c;
}

// One line without its line end, cut to 255 characters.
Text ReadLine(IniText& ini) {
  Text line;
  for (int c = NextByte(ini); c >= 0; c = NextByte(ini)) {
    if (c == '\n') break;
    if (c == '\r') {
      if (PeekByte(ini) == '\n') NextByte(ini);
      break;
    }
    if (line.size() < MaxTextLength) line.push_back(static_cast<char>(c));
  }
  return line;
}

// The text between the first "[" and the first "]" (empty when "]" comes first);
// false when the line is no section header.
bool SectionName(const Text& line, Text& name) {
  size_t open = line.find('['), close = line.find(']');
  if (open == Text::npos || close == Text::npos) return false;
  name = open < close ? line.substr(open + 1, close - open - 1) : Text();
  return true;
}

}  // namespace

IniText::~IniText() { IniClose(*this); }

bool IniOpen(IniText& ini, const std::string& name) {
  IniClose(ini);
  ini.lineNumber = 0;
  ini.count = ini.at = 0;
  ini.atEnd = false;
  return platform::OpenForReading(name, ini.file) == 0;
}

void IniClose(IniText& ini) {
  platform::CloseFile(ini.file);
  ini.file = platform::NoHandle;
}

bool IniReadEntry(IniText& ini, Text& key, size_t maxKey, Text& value) {
  Text line;
  bool section = false;
  do {
    ++ini.lineNumber;
    line = TrimText(TextBefore(ReadLine(ini), ';'));
    Text name;
    section = SectionName(line, name);
    if (section) line = name;
  } while (line.empty() && PeekByte(ini) >= 0);
  if (line.empty() || section) return false;
  key = CutText(TrimText(UpperText(TextBefore(line, '='))), maxKey);
  value = TrimText(TextAfter(line, '='));  // a file name keeps its case
  return true;
}

void IniError(IniText& ini, const Text& message) {
  std::string report = "\r\nError in configuration file line " + IntToText(ini.lineNumber) + ":\r\n" +
                       CutText(message) + "\r\n\r\n";
  LogMessage(report);
  // The DOS form writes it past the report channel, to standard output.
  if (NativeText()) {
    WriteErrorText(report);
  } else {
    WriteStdoutDirect(report);
  }
  IniClose(ini);
  EndRun(1);
}
