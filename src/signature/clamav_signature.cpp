#include "signature/clamav_signature.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "signature/clamav_body.h"
#include "signature/macro_steps.h"
#include "signature/rule_names.h"
#include "signature/signature_span.h"
#include "signature/start_description.h"

namespace signature {
namespace {

const Text Line = "\r\n";
// Comment lines stay far below the line buffer, whose overflow ClamAV reads as a second, broken line.
constexpr size_t CommentLimit = 1000;

// Where the body stands, relative to the start position (the span's first
// offset is added later), and whether ClamAV can tell that place exactly.
struct Placement {
  Text offset;            // "n", "EOF-n", "EP+n", each optionally ",shift"
  bool exact = true;
  std::vector<Text> why;  // reasons for approximate
};

Text Number(int64_t value) { return std::to_string(value); }

Text EntryOffset(int64_t distance) {
  return distance < 0 ? Text("EP-") + Number(-distance) : Text("EP+") + Number(distance);
}

// The compared files' start positions as one offset, or a window over them.
Text Window(const std::vector<int64_t>& starts, const std::function<Text(int64_t)>& offsetOf) {
  auto [low, high] = std::minmax_element(starts.begin(), starts.end());
  Text offset = offsetOf(*low);
  return *low == *high ? offset : offset + "," + Number(*high - *low);
}

Text FollowerLetters(const std::vector<MacroStep>& steps) {
  Text letters;
  for (const MacroStep& step : steps) {
    if (!step.isSkip() && letters.find(step.letter) == Text::npos) letters += step.letter;
  }
  return letters;
}

Placement Place(const SignatureRun& run, int32_t first) {
  Placement place;
  std::vector<MacroStep> steps = MacroRuns(run) ? ParseMacro(run.macro).value_or(std::vector<MacroStep>{})
                                                : std::vector<MacroStep>{};
  int32_t skips = 0;
  for (const MacroStep& step : steps) skips = wrapAdd(skips, step.skip);
  Text followers = FollowerLetters(steps);
  switch (run.start.source) {
    case StartSource::Goto:
      place.offset = Number(int64_t{run.start.value} + first);
      return place;
    case StartSource::End:
      place.offset = "EOF-" + Number(int64_t{run.start.value} - first);
      return place;
    default:
      break;
  }
  bool comStart = run.kind == FileKind::Com;
  bool peStart = run.kind == FileKind::Portable;
  if (followers.empty() && comStart) {
    int64_t start = run.start.source == StartSource::Entry ? 0 : run.start.value;
    place.offset = Number(start + skips + first);
    if (start + skips + first >= 0) return place;
  }
  if (followers.empty() && peStart) {
    place.offset = EntryOffset(int64_t{skips} + first);
    // ClamAV parses the PE headers its own way: it takes files the program
    // refuses (an MZ header that claims more than the file) and refuses files
    // the program takes (headers or alignment it finds broken).
    place.exact = false;
    place.why.push_back("ClamAV finds the entry point itself: on files whose PE headers it reads otherwise "
                        "than the program, its verdict can differ");
    for (const ComparedFile& file : run.files) {
      if (file.plainlyMapped) continue;
      place.exact = false;
      place.why.push_back("ClamAV's entry point may differ from the program's in " + file.name);
    }
    return place;
  }
  place.exact = false;
  std::vector<int64_t> starts;
  for (const ComparedFile& file : run.files) {
    starts.push_back(int64_t{file.startPosition} - (peStart ? file.entryPosition : 0));
  }
  if (peStart) {
    place.offset = Window(starts, [&](int64_t low) { return EntryOffset(low + first); });
    place.why.push_back("ClamAV cannot follow the macro's " + followers + ": the signature floats over the distances "
                        "of the compared files' start positions from their entry points");
    return place;
  }
  place.offset = Window(starts, [&](int64_t low) { return Number(low + first); });
  Text cause = !followers.empty() ? "ClamAV cannot follow the macro's " + followers
                                  : "ClamAV has no entry point for " + KindTag(run.kind) + " files";
  place.why.push_back(cause + ": the signature stands at the compared files' start positions");
  return place;
}

// What the target type and the logical form can tell about the kind.
void CheckKind(const SignatureRun& run, ClamAvForm form, Placement& place) {
  if (run.kind == FileKind::Com && form == ClamAvForm::Body) {
    place.exact = false;
    place.why.push_back("the body form also matches MZ files (the .ldb form excludes them)");
  }
  bool entryNamesKind = run.kind == FileKind::Portable && place.offset.starts_with("EP");
  if (run.kind != FileKind::Com && !entryNamesKind) {
    place.exact = false;
    place.why.push_back("target 1 takes every MZ file: DOS, NE, LE and PE alike");
  }
  if (run.dosPartOnly) {
    place.exact = false;
    place.why.push_back("the size cut before the new header (NONE) is not checked");
  }
}

Text SignatureLine(const SignatureRun& run, ClamAvForm form, const Text& offset, const Text& hex) {
  Text name = ClamAvName(run.kind, run.ruleName);
  Text target = run.kind == FileKind::Com ? "0" : "1";
  if (form == ClamAvForm::Body) return name + ":" + target + ":" + offset + ":" + hex;
  // COM: the body, and neither "MZ" nor "ZM" at 0 (those files are no COM files).
  if (run.kind == FileKind::Com) {
    return name + ";Engine:51-255,Target:0;0&1=0&2=0;" + offset + ":" + hex + ";0:4d5a??;0:5a4d??";
  }
  return name + ";Engine:51-255,Target:" + target + ";0;" + offset + ":" + hex;
}

Text CommentLine(const Text& text) {
  Text line = "# " + text;
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, '?');
  if (line.size() > CommentLimit) line.resize(CommentLimit);
  return line + Line;
}

}  // namespace

ClamAvForm ClamAvFormFor(std::string_view fileName) {
  if (fileName.size() < 4) return ClamAvForm::Body;
  return UpperText(fileName.substr(fileName.size() - 4)) == ".LDB" ? ClamAvForm::Logical : ClamAvForm::Body;
}

RuleText WriteClamAvSignature(const SignatureRun& run, ClamAvForm form) {
  RuleText result;
  RuleReport& report = result.report;
  SignatureSpan span = FindSpan(run.positions);
  report.firstPosition = span.first;
  if (Text refusal = ClamAvRefusal(span); !refusal.empty()) {
    report.notes.push_back("ClamAV refuses the signature: " + refusal);
    return result;
  }
  Placement place = Place(run, span.first);
  CheckKind(run, form, place);
  if (run.bitMode && ClamAvLosesBits(span)) {
    place.exact = false;
    place.why.push_back("ClamAV holds agreeing bits only as whole nibbles");
  }
  // OPER, FUNC: what keeps a matching file decoding as the compared ones is beyond ClamAV's bodies.
  if (!run.decodeExact || !run.jumpRanges.empty()) place.exact = false;
  for (const Text& note : run.decodeNotes) place.why.push_back(note);
  if (!run.jumpRanges.empty()) place.why.push_back("ClamAV cannot test that a jump in the code stays in the signature");
  size_t limit = form == ClamAvForm::Body ? ClamAvBodyLineLimit : ClamAvLogicalLineLimit;
  Text line = SignatureLine(run, form, place.offset, ClamAvHex(span));
  if (line.size() > limit) {
    // Keep the longest prefix that fits: a prefix is a weaker, still valid signature.
    int32_t low = span.first + 1;
    int32_t high = span.last;
    while (low < high) {
      int32_t middle = low + (high - low + 1) / 2;
      bool fits = SignatureLine(run, form, place.offset, ClamAvHex(CutSpan(span, middle))).size() <= limit;
      if (fits) low = middle; else high = middle - 1;
    }
    span = CutSpan(span, low);
    line = SignatureLine(run, form, place.offset, ClamAvHex(span));
    place.exact = false;
    place.why.push_back("ClamAV signature cut to " + Number(span.length()) + " bytes (line limit " + Number(limit) +
                        ")");
    if (Text refusal = ClamAvRefusal(span); !refusal.empty()) {
      report.notes.push_back("ClamAV refuses the cut signature: " + refusal);
      return result;
    }
  }
  report.written = true;
  report.exact = place.exact;
  report.length = span.length();
  report.agreeing = span.agreeing;
  report.notes = place.why;
  Text text = CommentLine("Varnoxel " + run.version + " signature: " + FileNames(run) + ", start: " +
                          StartDescription(run));
  text += CommentLine("start positions: " + StartPositions(run));
  for (const Text& why : place.why) text += CommentLine("approximate: " + why);
  result.text = text + line + Line;
  return result;
}

}  // namespace signature
