/*
 * Turns file paths and typed names into names that YARA and ClamAV accept. DefaultRuleName takes
 * the folder and the extension off through BaseName and WithoutExtension, while YaraIdentifier and
 * ClamAvName each map a name to their own character set. No state is kept between calls, but
 * BaseName returns a view into its argument, so the caller's path must outlive the result.
 */
#include "signature/rule_names.h"

#include <algorithm>
#include <iterator>

#include "platform/platform.h"

namespace signature {
namespace {

constexpr size_t YaraIdentifierLimit = 128;

// Explicit ranges keep the result independent of the locale, and bytes above 7Fh fail whether char
// is signed or not.
bool IsAsciiLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool IsYaraKeyword(std::string_view name) {
  static constexpr std::string_view keywords[] = {
      "all",      "and",       "any",        "ascii",      "at",         "base64",   "base64wide", "condition",
      "contains", "defined",   "endswith",   "entrypoint", "false",      "filesize", "for",        "fullword",
      "global",   "icontains", "iendswith",  "iequals",    "import",     "in",       "include",    "int16",
      "int16be",  "int32",     "int32be",    "int8",       "int8be",     "istartswith", "matches", "meta",
      "nocase",   "none",      "not",        "of",         "or",         "private",  "rule",       "startswith",
      "strings",  "them",      "true",       "uint16",     "uint16be",   "uint32",   "uint32be",   "uint8",
      "uint8be",  "wide",      "xor",        "with"};
  return std::find(std::begin(keywords), std::end(keywords), name) != std::end(keywords);
}

std::string_view WithoutExtension(std::string_view name) {
  // Only the last dot counts: "a.b.yar" gives "a.b".
  size_t dot = name.find_last_of('.');
  // A name that is only an extension (".yar") keeps it: there is nothing else.
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::string_view BaseName(std::string_view path) {
  size_t cut = path.find_last_of(platform::NameSeparators());
  // A path that ends in a separator gives an empty name, which makes DefaultRuleName go on to its
  // next file.
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

Text DefaultRuleName(std::string_view yaraFile, std::string_view clamFile) {
  for (std::string_view file : {yaraFile, clamFile}) {
    std::string_view name = WithoutExtension(BaseName(file));
    if (!name.empty()) return Text(name);
  }
  return "Varnoxel";
}

Text YaraIdentifier(std::string_view name) {
  // An empty name is treated like a leading digit, so it becomes "_" and never an empty
  // identifier; "7up" becomes "_7up".
  bool leadingDigit = name.empty() || (name[0] >= '0' && name[0] <= '9');
  Text identifier(leadingDigit ? 1 : 0, '_');
  for (char c : name) identifier += IsAsciiLetterOrDigit(c) || c == '_' ? c : '_';
  if (IsYaraKeyword(identifier)) identifier += '_';
  // The cut comes last so that an added "_" counts toward the limit.
  if (identifier.size() > YaraIdentifierLimit) identifier.resize(YaraIdentifierLimit);
  return identifier;
}

Text ClamAvName(FileKind kind, std::string_view name) {
  Text cleaned;
  for (char c : name) cleaned += IsAsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '-' ? c : '_';
  size_t dot = cleaned.find('.');
  size_t second = dot == Text::npos ? Text::npos : cleaned.find('.', dot + 1);
  // "A.B.C" passes with dot 1, second 3 and size 5; ".B.C" fails at dot > 0, "A..C" at second >
  // dot + 1.
  bool whole = dot != Text::npos && dot > 0 && second != Text::npos && second > dot + 1 &&
               second + 1 < cleaned.size() && cleaned.back() != '.';
  if (whole) return cleaned;  // the user's own Platform.Category.Name
  // The remaining dots must go, or they would add parts to the name: for a PE file "my.rule"
  // becomes "Win.Malware.my_rule".
  std::replace(cleaned.begin(), cleaned.end(), '.', '_');
  if (cleaned.empty()) cleaned = "Signature";
  return ClamAvPlatform(kind) + ".Malware." + cleaned;
}

Text ClamAvPlatform(FileKind kind) { return kind == FileKind::Com || kind == FileKind::DosExe ? "Dos" : "Win"; }

Text KindTag(FileKind kind) {
  switch (kind) {
    case FileKind::Com:
      return "COM";
    case FileKind::DosExe:
      return "DOS";
    case FileKind::Linear:
      return "LE";
    case FileKind::NewExe:
      return "NE";
    case FileKind::Portable:
      return "PE";
  }
  return "COM";
}

}  // namespace signature
