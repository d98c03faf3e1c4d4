/*
 * Reduces the text report and the JSON report of a run to values that can be compared directly:
 * lists of messages and sets of offsets. The text is cut into lines, matched against the bullet
 * and the position pattern as code page 437 bytes, and converted to UTF-8 last; the JSON strings
 * are UTF-8 already and are only filtered. Schema validation stands apart: the texts go to files
 * in a temporary directory, and a Python process started through the shell says what is wrong with
 * them.
 */
#include "support/json_checks.h"

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "output/cp437.h"
#include "support/e2e.h"

namespace vnxtest {
namespace {

// A last line without CR LF is still returned, and a final CR LF adds no empty line: "a", CR LF,
// "b", CR LF gives two lines.
std::vector<std::string> ReportLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < out.size()) {
    size_t end = out.find("\r\n", from);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

std::string Utf8(const std::string& cp437) {
  std::string out;
  AppendCp437AsUtf8(out, cp437);
  return out;
}

// Both constants are code page 437 bytes, so they match only text that has not been through Utf8()
// yet.
const std::string Bullet = " \xFE ";
const std::string SeparatorText(76, '\xC4');

std::string StripLeadingBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// " 123 (0000007B) ..." and its offset.
const std::regex PositionLine(R"(^ *(-?[0-9]+) \([0-9A-F]{8}\) (.*)$)");

// The validator: Debian's python3 with its jsonschema module.
std::string Python() {
  std::FILE* probe = std::fopen("/usr/bin/python3", "r");
  if (probe == nullptr) return "python3";
  std::fclose(probe);
  return "/usr/bin/python3";
}

}  // namespace

std::string SchemaProblems(const std::vector<std::string>& texts) {
  TempDir dir;
  // With -c, sys.argv[0] is "-c" itself, so the schema is argv[1] and the reports start at
  // argv[2]. Invalid reports do not change the exit status; they show only as printed lines.
  std::vector<std::string> args = {"-c",
                                   "import json, sys, jsonschema\n"
                                   "schema = json.load(open(sys.argv[1]))\n"
                                   "jsonschema.Draft202012Validator.check_schema(schema)\n"
                                   "validator = jsonschema.Draft202012Validator(schema)\n"
                                   "for name in sys.argv[2:]:\n"
                                   "    for error in validator.iter_errors(json.load(open(name, encoding='utf-8'))):\n"
                                   "        print(name, list(error.absolute_path), error.message)\n",
                                   VNX_SCHEMA};
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string name = "report" + std::to_string(i) + ".json";
    dir.write(name, texts[i]);
    args.push_back(dir.path() + "/" + name);
  }
  std::string command = Python();
  for (const std::string& arg : args) {
    std::string quoted = "'";
    // Inside single quotes the shell takes everything literally except the quote, which is written
    // as close, escaped quote, reopen. The script needs this for its own 'utf-8'.
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  // Standard error joins the pipe, so a Python traceback, say for a missing module, counts as a
  // problem too.
  command += " 2>&1";
  std::string said;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "the validator did not start";
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) said.append(buffer, got);
  int status = pclose(pipe);
  // A failure without output must not look like success, since an empty result means all valid.
  if (status != 0 && said.empty()) said = "the validator failed";
  return said;
}

std::vector<std::string> ReportMessages(const std::string& out, bool bitMode) {
  std::vector<std::string> messages;
  for (const std::string& line : ReportLines(out)) {
    if (line.compare(0, Bullet.size(), Bullet) != 0) continue;
    std::string text = StripLeadingBlanks(line.substr(Bullet.size()));
    if (text.empty()) continue;
    // The tests run on the code page bytes, before Utf8(), because the separator and the pattern
    // are in that form.
    if (bitMode && (text == SeparatorText || std::regex_match(text, PositionLine))) continue;
    messages.push_back(Utf8(text));
  }
  return messages;
}

std::vector<std::string> JsonMessages(const Json& report, bool bitMode) {
  std::vector<std::string> messages;
  const std::string separator = Utf8(SeparatorText);
  for (const Json& message : report["messages"]) {
    std::string text = StripLeadingBlanks(message.get<std::string>());
    if (bitMode && text == separator) continue;
    messages.push_back(text);
  }
  return messages;
}

std::set<int64_t> ListedOffsets(const std::string& out, bool bitMode) {
  std::map<int64_t, int> bits;
  std::set<int64_t> offsets;
  for (const std::string& line : ReportLines(out)) {
    bool message = line.compare(0, Bullet.size(), Bullet) == 0;
    std::smatch match;
    std::string text = message ? line.substr(Bullet.size()) : line;
    if (!std::regex_match(text, match, PositionLine)) continue;
    int64_t offset = std::stoll(match[1].str());
    if (!bitMode && !message) offsets.insert(offset);
    // The count goes up only for bulleted "bit " lines, as && stops earlier for others. An offset
    // with seven such lines stays out; the eighth puts it in.
    if (bitMode && message && match[2].str().rfind("bit ", 0) == 0 && ++bits[offset] == 8) offsets.insert(offset);
  }
  return offsets;
}

std::set<int64_t> AgreeingOffsets(const Json& report) {
  std::set<int64_t> offsets;
  for (const Json& range : report["comparison"]["agreeing"]) {
    // Both ends belong to the range: [3, 5] gives 3, 4 and 5.
    for (int64_t k = range[0].get<int64_t>(); k <= range[1].get<int64_t>(); ++k) offsets.insert(k);
  }
  return offsets;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (char c : bytes) {
    // char may be signed; without the cast FEh could be negative and index outside the digits.
    auto byte = static_cast<uint8_t>(c);
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0F];
  }
  return hex;
}

}  // namespace vnxtest
