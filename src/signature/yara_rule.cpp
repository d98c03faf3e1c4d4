/*
 * Turns a compared run into the text of a YARA rule, or into a report that says why there is none.
 * WriteYaraRule finds the span, holds it against the fixed floor and then has the condition built;
 * each of these steps can end the work with notes and no text. Only after that are the comment
 * lines, the meta section and the condition joined. The hex strings appear in comments alone, so
 * the rule has no strings section and matches by the condition's integer reads.
 */
#include "signature/yara_rule.h"

#include <algorithm>

#include "signature/rule_names.h"
#include "signature/signature_span.h"
#include "signature/start_description.h"
#include "signature/yara_condition.h"
#include "signature/yara_strings.h"

namespace signature {
namespace {

// Bare LF, as MakeYaraCondition puts between its lines, so that a single WithLineEnds call can
// convert the whole text at the end.
const Text Line = "\n";

// Comment lines hold the names as they are, except for control characters,
// which would end the line or act on the terminal of whoever reads the file.
Text CommentSafe(std::string_view text) { return WithVisibleControls(text, true); }

Text HeaderComments(const SignatureRun& run, const SignatureSpan& span, const std::vector<Text>& notes, bool exact) {
  Text text = Text("// Varnoxel ") + run.version + " signature" + Line;
  text += Text("// files: ") + CommentSafe(FileNames(run)) + " (" + KindTag(run.kind) + "), start: " +
          CommentSafe(StartDescription(run)) + Line;
  text += Text("// start positions: ") + StartPositions(run) + "; " + std::to_string(span.length()) + " positions, " +
          std::to_string(span.agreeing) + " agreeing";
  if (span.first > 0) text += Text(", from offset ") + std::to_string(span.first);
  text += Line;
  // Without f or r in a replayed macro this miss cannot arise, so the warning is left out.
  if (MacroRuns(run) && run.macro.find_first_of("fr") != Text::npos) {
    text += Text("// not matched: a file that ends inside an instruction (or pointer) the macro follows with f or r") +
            Line + "// (the program reads the missing bytes as 0, a YARA read past the end has no value)" + Line;
  }
  if (!exact) text += Text("// approximate:") + Line;
  // Notes are listed for an exact rule too; only the heading above them depends on `exact`.
  for (const Text& note : notes) text += Text("//   ") + CommentSafe(note) + Line;
  return text;
}

// The signature's bytes as hex strings, for the reader: the condition tests
// them by integer reads at the position it computes.
Text SignatureComment(const SignatureSpan& span) {
  Text text = Text("// the signature's bytes, offsets from the start position (the condition reads them there):") + Line;
  for (const YaraHexString& string : MakeYaraStrings(span)) {
    Text head = Text("//   ") + std::to_string(string.offset) + ": ";
    // A wrapped line must begin with // again, or its tokens would land in the rule's code. The
    // padding lines the tokens up: for offset 16 the head has 9 characters and the brace is the
    // tenth, matching // plus 8 spaces.
    text += head + FormatHexString(string, Line + "//" + Text(head.size() - 1, ' ')) + Line;
  }
  return text;
}

Text Meta(const SignatureRun& run, const SignatureSpan& span) {
  auto line = [](const Text& name, const Text& value) { return Text("        ") + name + " = " + value + Line; };
  // Quoted values are escaped, so a quote or backslash in a file name cannot end the string early;
  // `line` alone writes bare integers.
  auto quoted = [&](const Text& name, const Text& value) { return line(name, Text("\"") + YaraQuoted(value) + "\""); };
  Text text = Text("    meta:") + Line + quoted("generator", Text("Varnoxel ") + run.version);
  if (!run.date.empty()) text += quoted("date", run.date);
  text += quoted("kind", KindTag(run.kind)) + quoted("options", OptionsText(run)) +
          quoted("start", StartDescription(run)) + quoted("starts", StartPositions(run)) +
          line("length", std::to_string(span.length())) + line("agreeing", std::to_string(span.agreeing));
  for (size_t n = 0; n < run.files.size(); ++n) {
    const ComparedFile& file = run.files[n];
    // Keys count from 1 and share the file's number: the first file gives file1, size1 and, if its
    // hash is known, sha256_1.
    Text number = std::to_string(n + 1);
    text += quoted("file" + number, file.baseName) + line("size" + number, std::to_string(file.size));
    if (!file.sha256.empty()) text += quoted("sha256_" + number, file.sha256);
  }
  return text;
}

}  // namespace

// Works byte by byte, so the result is printable ASCII whatever the input: a line feed becomes
// \x0A and a UTF-8 é becomes \xC3\xA9.
Text YaraQuoted(std::string_view text) {
  Text quoted;
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte > 0x7E) {
      quoted += Text("\\x") + HexByte(byte);
    } else {
      quoted += c;
    }
  }
  return quoted;
}

RuleText WriteYaraRule(const SignatureRun& run) {
  RuleText result;
  RuleReport& report = result.report;
  SignatureSpan span = FindSpan(run.positions);
  // Filled in before the first refusal, so that a run without a rule still reports its figures.
  report.firstPosition = span.first;
  report.length = span.length();
  report.agreeing = span.agreeing;
  report.fixed = span.fixed;
  report.fixedCounted = span.fixedCounted;
  report.partial = span.partial;
  if (span.empty()) {
    report.notes.push_back("no agreeing position");
    return result;
  }
  if (std::vector<Text> weak = FloorRefusal(span, run.fixedFloor); !weak.empty()) {
    report.notes = weak;
    return result;
  }
  YaraCondition condition = MakeYaraCondition(run, span, MakeYaraReads(span));
  if (!condition.possible) {
    report.notes = condition.notes;
    return result;
  }
  report.exact = condition.exact && run.decodeExact;
  report.notes = condition.notes;
  for (const Text& note : run.decodeNotes) report.notes.push_back(note);
  for (const ComparedFile& file : run.files) {
    if (!file.cutInstruction) continue;
    report.exact = false;
    // The name's control characters are made visible here already, because the note also stands in
    // the report, outside the header.
    report.notes.push_back(Text("the rule misses ") + WithVisibleControls(file.baseName, true) +
                           ": the end of the file cuts an instruction the macro follows (read as 0 by the program)");
  }
  report.written = true;
  // The header prints the notes and the exact flag, so both must be final by now.
  Text text = HeaderComments(run, span, report.notes, report.exact) + SignatureComment(span);
  text += Text("rule ") + YaraIdentifier(run.ruleName) + Line + "{" + Line + Meta(run, span);
  text += Text("    condition:") + Line + condition.text + Line + "}" + Line;
  result.text = WithLineEnds(text, run.lineEnd);
  return result;
}

}  // namespace signature
