#include "signature/yara_rule.h"

#include <algorithm>

#include "signature/rule_names.h"
#include "signature/signature_span.h"
#include "signature/start_description.h"
#include "signature/yara_condition.h"
#include "signature/yara_strings.h"

namespace signature {
namespace {

const Text Line = "\r\n";

// Comment lines hold the names as they are, except for bytes that would end the line.
Text CommentSafe(std::string_view text) {
  Text safe(text);
  std::replace_if(safe.begin(), safe.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');
  return safe;
}

struct PeChoice {
  PeEntryForm form = PeEntryForm::Module;
  Text why;
};

PeChoice ChoosePeForm(const SignatureRun& run) {
  if (run.forceHeaderForm) return {PeEntryForm::Headers, "the PE entry comes from the section table, as requested"};
  for (const ComparedFile& file : run.files) {
    if (!file.plainlyMapped) {
      return {PeEntryForm::Headers, Text("the PE entry comes from the section table: ") + file.name +
                                        " is not mapped the way the pe module maps files"};
    }
  }
  return {PeEntryForm::Module, "the PE entry comes from the pe module: every compared file is plainly mapped"};
}

bool NeedsPeEntry(const SignatureRun& run) {
  return run.kind == FileKind::Portable && run.start.source != StartSource::Goto &&
         run.start.source != StartSource::End;
}

Text HeaderComments(const SignatureRun& run, const SignatureSpan& span, const std::vector<Text>& notes, bool exact) {
  Text text = Text("// Varnoxel ") + run.version + " signature" + Line;
  text += Text("// files: ") + CommentSafe(FileNames(run)) + " (" + KindTag(run.kind) + "), start: " +
          CommentSafe(StartDescription(run)) + Line;
  text += Text("// start positions: ") + StartPositions(run) + "; " + std::to_string(span.length()) + " positions, " +
          std::to_string(span.agreeing) + " agreeing";
  if (span.first > 0) text += Text(", from offset ") + std::to_string(span.first);
  text += Line;
  if (MacroRuns(run) && run.macro.find_first_of("fr") != Text::npos) {
    text += Text("// not matched: a file that ends inside an instruction (or pointer) the macro follows with f or r") +
            Line + "// (the program reads the missing bytes as 0, a YARA read past the end has no value)" + Line;
  }
  if (!exact) text += Text("// approximate:") + Line;
  for (const Text& note : notes) text += Text("//   ") + CommentSafe(note) + Line;
  return text;
}

Text Meta(const SignatureRun& run, const SignatureSpan& span) {
  auto quoted = [](const Text& name, const Text& value) {
    return Text("        ") + name + " = \"" + YaraQuoted(value) + "\"" + Line;
  };
  return Text("    meta:") + Line + quoted("generator", Text("Varnoxel ") + run.version) + quoted("kind", KindTag(run.kind)) +
         quoted("start", StartDescription(run)) + quoted("files", FileNames(run)) +
         quoted("starts", StartPositions(run)) + "        length = " + std::to_string(span.length()) + Line +
         "        agreeing = " + std::to_string(span.agreeing) + Line;
}

Text Strings(const YaraStrings& strings) {
  if (strings.strings.empty()) return "";
  Text text = Text("    strings:") + Line;
  for (size_t s = 0; s < strings.strings.size(); ++s) {
    Text head = Text("        $s") + std::to_string(s) + " = ";
    text += head + FormatHexString(strings.strings[s], Text(head.size() + 1, ' ')) + Line;
  }
  return text;
}

}  // namespace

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
  report.firstPosition = span.first;
  report.length = span.length();
  report.agreeing = span.agreeing;
  if (span.empty()) {
    report.notes.push_back("no agreeing position");
    return result;
  }
  YaraStrings strings = MakeYaraStrings(span);
  PeChoice pe = ChoosePeForm(run);
  YaraCondition condition = MakeYaraCondition(run, span, strings, pe.form);
  if (!condition.possible) {
    report.notes = condition.notes;
    return result;
  }
  report.exact = condition.exact && run.decodeExact;
  if (NeedsPeEntry(run)) report.notes.push_back(pe.why);
  for (const Text& note : condition.notes) report.notes.push_back(note);
  for (const Text& note : run.decodeNotes) report.notes.push_back(note);
  for (const ComparedFile& file : run.files) {
    if (!file.cutInstruction) continue;
    report.exact = false;
    report.notes.push_back(Text("the rule misses ") + file.name +
                           ": the end of the file cuts an instruction the macro follows (read as 0 by the program)");
  }
  report.written = true;
  Text text = HeaderComments(run, span, report.notes, report.exact);
  if (condition.usesPeModule) text += Text("import \"pe\"") + Line + Line;
  text += Text("rule ") + YaraIdentifier(run.ruleName) + Line + "{" + Line + Meta(run, span) + Strings(strings);
  text += Text("    condition:") + Line + condition.text + Line + "}" + Line;
  result.text = std::move(text);
  return result;
}

}  // namespace signature
