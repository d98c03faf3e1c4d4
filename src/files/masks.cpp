#include "files/masks.h"

#include "files/compared_file.h"
#include "files/file_table.h"
#include "options/command_line.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/messages.h"

#include <string>
#include <vector>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasWildcard(const Text& mask) { return mask.find_first_of("*?") != Text::npos; }

// The names a search looks for: the mask after its last separator (or a drive's ":").
Text SearchPattern(const Text& mask) {
  size_t at = mask.find_last_of(platform::NameSeparators());
  return at == Text::npos ? mask : mask.substr(at + 1);
}

// What a mask names: one file named outright, or the entries a search finds.
struct MaskFiles {
  Text mask;       // as the messages show it
  Text directory;  // the directory part as typed (completed where SplitMask completes it)
  bool searched = false;
  Text namedPath;  // the file named outright
  std::vector<platform::DirEntry> entries;  // the search's entries, in directory order
};

MaskFiles FilesOfMask(Text mask) {
  MaskFiles files;
  bool wildcard = HasWildcard(mask);
  if (mask.find('.') == Text::npos) {
    mask += ".*";
    wildcard = true;
  }
  Text file;
  SplitMask(mask, files.directory, file);
  files.mask = mask;
  files.searched = wildcard;
  if (wildcard) {
    files.entries = platform::SearchDirectory(ExpandDir(files.directory), SearchPattern(mask));
  } else {
    files.namedPath = ExpandDir(files.directory) + file;
  }
  return files;
}

enum class Admission { Admitted, Skipped, Empty, OutsideSizeLimits };

Admission AdmissionOf(const platform::DirEntry& entry) {
  if (!IsPlainFile(entry)) return Admission::Skipped;
  if (entry.size == 0) return Admission::Empty;
  if (entry.size < RunSettings().MinSize || entry.size > RunSettings().MaxSize) return Admission::OutsideSizeLimits;
  return Admission::Admitted;
}

// The masks of the command line, in order, as the names show them: as typed
// where the file system keeps the case of names, upper-cased where it does not.
std::vector<MaskFiles> AllMasks() {
  std::vector<MaskFiles> masks;
  // An unsigned counter: MaskCount can be 255, the last value of uint8_t.
  for (unsigned k = 1; k <= MaskCount(); ++k) {
    Text mask = MaskArgument(static_cast<uint8_t>(k));
    masks.push_back(FilesOfMask(platform::NamesKeepTheirCase() ? mask : UpperText(mask)));
  }
  return masks;
}

size_t AdmittedCount(const std::vector<MaskFiles>& masks) {
  size_t count = 0;
  for (const MaskFiles& files : masks) {
    if (!files.searched) ++count;
    for (const platform::DirEntry& entry : files.entries) count += AdmissionOf(entry) == Admission::Admitted ? 1 : 0;
  }
  return count;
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
    RefuseReportFile(cat("The output file ", ShownName(OutFileName()), " is one of the compared files."));
  }
}

void AdmitSearched(const MaskFiles& files) {
  ShowExtended(cat("Scanning for \"", ShownName(files.mask), "\""));
  Text where = ExpandDir(files.directory);
  for (const platform::DirEntry& entry : files.entries) {
    switch (AdmissionOf(entry)) {
      case Admission::Skipped:
        break;
      case Admission::Empty:
        ShowExtended(cat("Cannot analyze the file ", ShownName(files.directory + entry.name),
                         " because it is empty (0 bytes)"));
        break;
      case Admission::OutsideSizeLimits:
        // Sizes past 32 bits are shown as they are.
        ShowExtended(cat(ShownName(files.directory + entry.name), " does not fit filesize limitations (",
                         std::to_string(entry.size), " bytes)"));
        break;
      case Admission::Admitted:
        AdmitFile(where + entry.name);
        break;
    }
  }
  ShowExtended(Separator());
}

}  // namespace

void ExpandMasks() {
  std::vector<MaskFiles> masks = AllMasks();
  // Refused before any file is opened: a file left out silently would make a
  // signature that was never checked against it.
  size_t matching = AdmittedCount(masks);
  if (matching > MaxFiles) {
    AbortRun(cat("The masks name ", std::to_string(matching), " files; at most ", IntToText(MaxFiles),
                 " can be compared."));
  }
  for (const MaskFiles& files : masks) {
    if (files.searched) {
      AdmitSearched(files);
    } else {
      AdmitFile(files.namedPath);
    }
  }
}

std::vector<std::string> NamedFilePaths() {
  std::vector<std::string> paths;
  for (const MaskFiles& files : AllMasks()) {
    if (!files.searched) paths.push_back(platform::ResolveIgnoringCase(files.namedPath));
    Text where = ExpandDir(files.directory);
    for (const platform::DirEntry& entry : files.entries) {
      if (IsPlainFile(entry)) paths.push_back(where + entry.name);
    }
  }
  return paths;
}

void SplitMask(const Text& mask, Text& directory, Text& file) {
  size_t last = mask.find_last_of("\\/");
  directory = last == Text::npos ? Text() : mask.substr(0, last + 1);
  Text rest = last == Text::npos ? mask : mask.substr(last + 1);
  size_t colon = platform::NamesHaveDrives() ? rest.find(':') : Text::npos;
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
