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

// ClamAV's verdict is the one on the file as it is; it also scans what it unpacks.
const Text UnpackedNote =
    "ClamAV also scans what it extracts from archives, installers and documents: clamscan --max-recursion=1 "
    "scans the named files only";

// Comment lines stay far below the line buffer, whose overflow ClamAV reads as a second, broken line.
constexpr size_t CommentLimit = 1000;

using Anchor = ClamAvAnchor;

// Where the body stands: the first agreeing position of the signature lies
// `low` through `low + shift` from the anchor (EOF: before the end).
struct Placement {
  Anchor anchor = Anchor::Absolute;
  int64_t low = 0;
  int64_t shift = 0;
  bool exact = true;
  std::vector<Text> why;  // reasons for approximate
};

Text Number(int64_t value) { return std::to_string(value); }

Text OffsetText(const Placement& place) {
  Text offset;
  switch (place.anchor) {
    case Anchor::Absolute:
      offset = Number(place.low);
      break;
    case Anchor::EndOfFile:
      offset = "EOF-" + Number(place.low);
      break;
    case Anchor::EntryPoint:
      offset = place.low < 0 ? "EP-" + Number(-place.low) : "EP+" + Number(place.low);
      break;
  }
  return place.shift == 0 ? offset : offset + "," + Number(place.shift);
}

// Where ClamAV looks for the body in one compared file (its first byte), before any shift.
int64_t Where(const Placement& place, const ComparedFile& file) {
  switch (place.anchor) {
    case Anchor::Absolute:
      return place.low;
    case Anchor::EndOfFile:
      return file.size - place.low;
    case Anchor::EntryPoint:
      break;
  }
  return int64_t{file.entryPosition} + place.low;
}

// Every compared file holds the body where ClamAV looks for it; `first` is the
// offset of the body's first byte from the start position.
bool EveryFileInside(const Placement& place, const SignatureRun& run, int32_t first) {
  if (place.anchor == Anchor::Absolute && place.low < 0) return false;
  return std::all_of(run.files.begin(), run.files.end(), [&](const ComparedFile& file) {
    int64_t at = int64_t{file.startPosition} + first;
    int64_t from = Where(place, file);
    return from <= at && at <= from + place.shift;
  });
}

// The compared files' start positions (plus `first`) as one offset, or a window over them.
Placement Window(Anchor anchor, const SignatureRun& run, int32_t first) {
  std::vector<int64_t> starts;
  for (const ComparedFile& file : run.files) {
    int64_t start = int64_t{file.startPosition} + first;
    starts.push_back(anchor == Anchor::EntryPoint ? start - file.entryPosition : start);
  }
  Placement place;
  place.anchor = anchor;
  if (starts.empty()) return place;
  auto [low, high] = std::minmax_element(starts.begin(), starts.end());
  place.low = *low;
  place.shift = *high - *low;
  return place;
}

// The fixed bytes a window pays for: a body that floats over `shift + 1`
// places has that many more chances to match by accident, about one byte's
// worth of chance per factor of 256.
int32_t WindowCost(int64_t shift) {
  int32_t cost = 0;
  for (uint64_t places = static_cast<uint64_t>(shift) + 1; places > 1; places = (places + 255) / 256) ++cost;
  return cost;
}

// Why a body floating over its window says too little to be written; empty when it says enough.
std::vector<Text> WindowRefusal(const Placement& place, const SignatureSpan& span, int32_t floor) {
  int32_t needed = floor + WindowCost(place.shift);
  if (place.shift == 0 || span.fixedCounted >= needed) return {};
  return {"the body floats over " + Number(place.shift + 1) + " places (" + OffsetText(place) + ") and holds " +
          FixedBytesText(span.fixed, span.fixedCounted) + ": at least " + Number(needed) +
          " needed for a window that wide, or ClamAV matches far more files than the program"};
}

Text FollowerLetters(const std::vector<MacroStep>& steps) {
  Text letters;
  for (const MacroStep& step : steps) {
    if (!step.isSkip() && letters.find(step.letter) == Text::npos) letters += step.letter;
  }
  return letters;
}

bool EveryFilePlainlyMapped(const SignatureRun& run) {
  return std::all_of(run.files.begin(), run.files.end(), [](const ComparedFile& file) { return file.plainlyMapped; });
}

// The place ClamAV can tell best for the run's start; the caller checks it
// against the compared files.
Placement Place(const SignatureRun& run, int32_t first) {
  Placement place;
  std::vector<MacroStep> steps = MacroRuns(run) ? ParseMacro(run.macro).value_or(std::vector<MacroStep>{})
                                                : std::vector<MacroStep>{};
  int32_t skips = 0;
  for (const MacroStep& step : steps) skips = wrapAdd(skips, step.skip);
  Text followers = FollowerLetters(steps);
  bool comStart = run.kind == FileKind::Com;
  bool peStart = run.kind == FileKind::Portable;
  bool peParsed = peStart && !run.dosPartOnly && EveryFilePlainlyMapped(run);
  switch (run.start.source) {
    case StartSource::Goto:
      place.low = int64_t{run.start.value} + first;
      return place;
    case StartSource::End:
      if (comStart || peParsed) {
        place.anchor = Anchor::EndOfFile;
        place.low = int64_t{run.start.value} - first;
        return place;
      }
      place = Window(Anchor::Absolute, run, first);
      place.exact = false;
      place.why.push_back("ClamAV evaluates no EOF offset in MZ files it does not read as PE: the signature stands "
                          "at the compared files' start positions");
      return place;
    default:
      break;
  }
  if (followers.empty() && comStart) {
    int64_t start = run.start.source == StartSource::Entry ? 0 : run.start.value;
    place.low = start + skips + first;
    return place;
  }
  if (peParsed) {
    place = Window(Anchor::EntryPoint, run, first);
    // ClamAV parses the PE headers its own way: it takes files the program
    // refuses (an MZ header that claims more than the file) and refuses files
    // the program takes (headers or alignment it finds broken).
    place.exact = false;
    if (followers.empty()) {
      place.why.push_back("ClamAV finds the entry point itself: on files whose PE headers it reads otherwise "
                          "than the program, its verdict can differ");
    } else {
      place.why.push_back("ClamAV cannot follow the macro's " + followers + ": the signature floats over the "
                          "distances of the compared files' start positions from their entry points");
    }
    return place;
  }
  place = Window(Anchor::Absolute, run, first);
  place.exact = false;
  Text cause = !followers.empty() ? "ClamAV cannot follow the macro's " + followers
               : peStart          ? Text("ClamAV may not find the entry point of every compared file as the program does")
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
  bool entryNamesKind = run.kind == FileKind::Portable && place.anchor != Anchor::Absolute;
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
  // Control characters of a name would end the line or act on a reader's terminal.
  Text line = "# " + WithVisibleControls(text, true);
  if (line.size() > CommentLimit) line.resize(CommentLimit);
  return line + "\n";
}

Text Comments(const SignatureRun& run, const Placement& place) {
  Text text = CommentLine("Varnoxel " + run.version + " signature" + (run.date.empty() ? "" : " of " + run.date) +
                          ": " + KindTag(run.kind) + ", start: " + StartDescription(run));
  for (const ComparedFile& file : run.files) {
    text += CommentLine("file " + file.baseName + ", " + Number(file.size) + " bytes" +
                        (file.sha256.empty() ? "" : ", sha256 " + file.sha256));
  }
  text += CommentLine("start positions: " + StartPositions(run));
  for (const Text& why : place.why) text += CommentLine("approximate: " + why);
  text += CommentLine(UnpackedNote);
  return text;
}

// The body's bits as ClamAV holds them: whole nibbles only.
PositionVerdict AsNibbles(PositionVerdict verdict) {
  auto mask = static_cast<uint8_t>(((verdict.mask & 0xF0) == 0xF0 ? 0xF0 : 0) | ((verdict.mask & 0x0F) == 0x0F ? 0x0F : 0));
  return {mask, static_cast<uint8_t>(verdict.value & mask)};
}

ClamAvReading ReadingOf(const SignatureRun& run, ClamAvForm form, const Placement& place, const SignatureSpan& span) {
  ClamAvReading reading;
  if (run.kind != FileKind::Com) {
    reading.takes = ClamAvReading::Takes::Mz;
  } else if (form == ClamAvForm::Logical) {
    reading.takes = ClamAvReading::Takes::NotMz;
  }
  reading.anchor = place.anchor;
  reading.low = place.low;
  reading.shift = place.shift;
  for (int32_t offset = span.first; offset <= span.last; ++offset) reading.body.push_back(AsNibbles(span.at(offset)));
  return reading;
}

}  // namespace

ClamAvForm ClamAvFormFor(std::string_view fileName) {
  if (fileName.size() < 4) return ClamAvForm::Body;
  return UpperText(fileName.substr(fileName.size() - 4)) == ".LDB" ? ClamAvForm::Logical : ClamAvForm::Body;
}

RuleText WriteClamAvSignature(const SignatureRun& run, ClamAvForm form, ClamAvReading* reading) {
  RuleText result;
  RuleReport& report = result.report;
  SignatureSpan span = FindSpan(run.positions);
  report.firstPosition = span.first;
  if (Text refusal = ClamAvRefusal(span); !refusal.empty()) {
    report.notes.push_back("ClamAV refuses the signature: " + refusal);
    return result;
  }
  Placement place = Place(run, span.first);
  if (!EveryFileInside(place, run, span.first)) {
    // ClamAV would look elsewhere in some compared file: stand at the start positions themselves.
    Placement preferred = place;
    place = Window(Anchor::Absolute, run, span.first);
    place.exact = false;
    place.why.push_back("ClamAV would miss a compared file at " + OffsetText(preferred) +
                        ": the signature stands at the compared files' start positions");
    if (!EveryFileInside(place, run, span.first)) {
      report.notes.push_back("ClamAV can find the signature in no compared file: a start position lies before "
                             "the file's first byte");
      return result;
    }
  }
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
  Text line = SignatureLine(run, form, OffsetText(place), ClamAvHex(span));
  if (line.size() > limit) {
    // Keep the longest prefix that fits: a prefix is a weaker, still valid signature.
    int32_t low = span.first + 1;
    int32_t high = span.last;
    while (low < high) {
      int32_t middle = low + (high - low + 1) / 2;
      bool fits = SignatureLine(run, form, OffsetText(place), ClamAvHex(CutSpan(span, middle))).size() <= limit;
      if (fits) low = middle; else high = middle - 1;
    }
    span = CutSpan(span, low);
    line = SignatureLine(run, form, OffsetText(place), ClamAvHex(span));
    place.exact = false;
    place.why.push_back("ClamAV signature cut to " + Number(span.length()) + " bytes (line limit " + Number(limit) +
                        ")");
    if (Text refusal = ClamAvRefusal(span); !refusal.empty()) {
      report.notes.push_back("ClamAV refuses the cut signature: " + refusal);
      return result;
    }
  }
  report.length = span.length();
  report.agreeing = span.agreeing;
  report.fixed = span.fixed;
  report.fixedCounted = span.fixedCounted;
  report.partial = span.partial;
  if (std::vector<Text> weak = FloorRefusal(span, run.fixedFloor); !weak.empty()) {
    report.notes = weak;
    return result;
  }
  if (std::vector<Text> broad = WindowRefusal(place, span, run.fixedFloor); !broad.empty()) {
    report.notes = broad;
    return result;
  }
  report.written = true;
  if (reading != nullptr) *reading = ReadingOf(run, form, place, span);
  report.exact = place.exact;
  report.notes = place.why;
  report.notes.push_back(UnpackedNote);
  result.text = WithLineEnds(Comments(run, place) + line + "\n", run.lineEnd);
  return result;
}

}  // namespace signature
