#include "files/masks.h"

#include "files/compared_file.h"
#include "files/file_table.h"
#include "options/command_line.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/messages.h"

#include <string>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasWildcard(const Text& mask) { return mask.find_first_of("*?") != Text::npos; }

// The names a search looks for: the mask after its last separator or ":".
Text SearchPattern(const Text& mask) {
  size_t at = mask.find_last_of("\\/:");
  return at == Text::npos ? mask : mask.substr(at + 1);
}

// The shown name keeps the case of the mask; the file opened is the one a
// case-insensitive file system would find under that name.
void AdmitFile(const Text& path) {
  ++Files().OpenCount;
  ++Files().Count;
  ComparedFile& file = FileRecord(Files().Count);
  file.open(platform::ResolveIgnoringCase(path), path);
  // The report file must never be one of the compared files: writing it would destroy the file.
  if (OutBoundToFile() && platform::SameFile(OutFileHandle(), file.stream)) {
    RefuseReportFile(cat("The output file ", OutFileName(), " is one of the compared files."));
  }
}

void SearchMask(const Text& mask, const Text& directory) {
  ShowExtended(cat("Scanning for \"", mask, "\""));
  Text where = ExpandDir(directory);
  for (const platform::DirEntry& entry : platform::SearchDirectory(where, SearchPattern(mask))) {
    if (Files().Count >= MaxFiles) break;
    if (!IsPlainFile(entry)) continue;
    if (entry.size == 0) {
      ShowExtended(cat("Cannot analyze the file ", directory, entry.name, " because it is empty (0 bytes)"));
    } else if (entry.size >= RunSettings().MinSize && entry.size <= RunSettings().MaxSize) {
      AdmitFile(where + entry.name);
    } else {
      // Sizes past 32 bits are shown as they are.
      ShowExtended(cat(directory, entry.name, " does not fit filesize limitations (", std::to_string(entry.size),
                       " bytes)"));
    }
  }
  ShowExtended(Separator());
}

void ExpandMask(Text mask) {
  bool wildcard = HasWildcard(mask);
  if (mask.find('.') == Text::npos) {
    mask += ".*";
    wildcard = true;
  }
  Text directory, file;
  SplitMask(mask, directory, file);
  if (wildcard) {
    SearchMask(mask, directory);
  } else {
    AdmitFile(ExpandDir(directory) + file);
  }
}

}  // namespace

void ExpandMasks() {
  // An unsigned counter: MaskCount can be 255, the last value of uint8_t.
  for (unsigned k = 1; k <= MaskCount() && Files().Count < MaxFiles; ++k) {
    ExpandMask(UpperText(MaskArgument(static_cast<uint8_t>(k))));
  }
}

void SplitMask(const Text& mask, Text& directory, Text& file) {
  size_t last = mask.find_last_of("\\/");
  directory = last == Text::npos ? Text() : mask.substr(0, last + 1);
  Text rest = last == Text::npos ? mask : mask.substr(last + 1);
  size_t colon = rest.find(':');
  if (colon != Text::npos) {
    directory = rest.substr(0, colon + 1) + directory;
    rest.erase(0, colon + 1);
  }
  if (rest.empty()) {
    rest = "*.*";
  } else if (rest.back() == '*' && rest.find('.') == Text::npos) {
    rest += ".*";
  }
  // A drive ("D:") and a one-letter directory ("A\") stay as typed.
  if (directory.size() > 2 && !IsSeparator(directory[0]) && !IsSeparator(directory[1])) {
    directory = ExpandDir(directory);
  }
  file = rest;
}

// Drives and current directories are the platform's business.
Text ExpandDir(const Text& directory) { return platform::ExpandDir(directory); }

bool IsPlainFile(const platform::DirEntry& entry) {
  return entry.isRegular && !entry.isDirectory && !entry.name.empty() && entry.name[0] != '.';
}
