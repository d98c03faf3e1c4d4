/*
 * Decides whether a file carries a signature, once by the program's own rules and once by an
 * approximation of ClamAV's. An ExaminedFile reads the MZ header and settles size and kind when it
 * is built; ProgramVerdict then has StartOf find the start position and SpanAgrees test the bytes
 * from there. ClamAvMatches instead slides the body over a window of start places, taking the
 * entry from the same ExaminedFile where the window needs one. A failure in that file's read
 * method is remembered for good and leaves zeros in the buffer, so callers ask failed() before
 * they rely on a result.
 */
#include "compare/clean_verdict.h"

#include <algorithm>
#include <climits>

#include "files/compared_file.h"
#include "formats/le_objects.h"
#include "formats/mz_header.h"
#include "formats/ne_segments.h"
#include "formats/pe_sections.h"
#include "support/little_endian.h"

namespace clean {
namespace {

// The body of a ClamAV window is searched through this many bytes at a time.
constexpr size_t WindowPiece = 64 * 1024;

// With mask F0h and value 40h the byte 4Ah agrees and 5Ah does not; a mask of 0 with value 0 takes
// any byte.
bool Agrees(signature::PositionVerdict verdict, uint8_t byte) {
  return (byte & verdict.mask) == verdict.value;
}

// The start position as the program finds it for a compared file; nullopt
// where it would end the run for this file.
std::optional<int32_t> StartOf(const CleanRule& rule, ExaminedFile& file) {
  int32_t position = 0;
  int32_t rva = 0;
  switch (rule.start.source) {
    case signature::StartSource::Goto:
      position = rule.start.value;
      return file.isOutOfBounds(position) ? std::nullopt : std::optional<int32_t>(position);
    case signature::StartSource::End:
      // Counted back from the end: a size of 1000 and a value of 16 give 984.
      position = wrapSub(file.size(), rule.start.value);
      return file.isOutOfBounds(position) ? std::nullopt : std::optional<int32_t>(position);
    default:
      break;
  }
  // entry also loads the PE section table that peSections() views, so it has to run before the
  // macro steps.
  std::optional<int32_t> entry = file.entry(rva);
  if (!entry) return std::nullopt;
  position = *entry;
  bool newIp = rule.start.source == signature::StartSource::SetIp || rule.start.source == signature::StartSource::AddIp;
  if (newIp && rule.kind == FileKind::Normal) {
    position = rule.start.value;
    if (file.size() < position) return std::nullopt;
  } else if (newIp) {
    int32_t ip = rule.start.value;
    if (rule.start.source == signature::StartSource::AddIp) ip = wrapAdd(ExeIP(file.mzHeader()), rule.start.value);
    // The sum must fit 16 bits before the cast: FFF0h plus 20h is 65552 and is refused rather than
    // wrapped to 10h.
    if (ip < 0 || ip > 65535) return std::nullopt;
    position = ExeEntryWithIP(file.mzHeader(), static_cast<uint16_t>(ip));
  }
  for (const signature::MacroStep& step : rule.steps) {
    // Position and RVA move in step: at 200h with RVA 1000h, a skip of 5 gives 205h and 1005h.
    if (step.isSkip()) {
      position = wrapAdd(position, step.skip);
      rva = wrapAdd(rva, step.skip);
      continue;
    }
    FollowerMove move = ExamineFollower(step.letter, file, rule.kind, position, rva);
    // A failed read yields zeros that could pass for a real jump, so failed() is asked before the
    // move is taken.
    if (!FollowerLands(file, move) || file.failed()) return std::nullopt;
    position = move.target;
    rva = move.rva;
  }
  if (file.isOutOfBounds(position)) return std::nullopt;
  return position;
}

// Every tested position and bit of the span, and every jump range, at the start.
bool SpanAgrees(const CleanRule& rule, ExaminedFile& file, int32_t start, bool& failed) {
  const signature::SignatureSpan& span = rule.span;
  // 64-bit sums keep a start near 2 GB from overflowing; end is exclusive, so start 100 and
  // offsets 0 to 9 need a file of at least 110 bytes.
  int64_t first = int64_t{start} + span.first;
  int64_t end = int64_t{start} + span.last + 1;
  // The comparison stops where the shortest file ends: positions past it agree with nothing.
  if (end > file.size()) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(end - first));
  // read takes a 16-bit count, so a span of 70000 bytes is read as 65535 and then 4465.
  for (size_t at = 0; at < bytes.size(); at += 0xFFFF) {
    auto count = static_cast<uint16_t>(std::min<size_t>(bytes.size() - at, 0xFFFF));
    file.read(static_cast<int32_t>(first + static_cast<int64_t>(at)), bytes.data() + at, count);
  }
  // Asked before comparing, since the zeros of a failed read could agree with the signature.
  if (file.failed()) {
    failed = true;
    return false;
  }
  for (int32_t offset = span.first; offset <= span.last; ++offset) {
    if (!Agrees(span.at(offset), bytes[static_cast<size_t>(offset - span.first)])) return false;
  }
  for (const signature::JumpRange& range : rule.jumpRanges) {
    std::array<uint8_t, 4> raw{};
    int64_t at = int64_t{start} + range.offset;
    if (at < 0 || at + range.size > file.size()) return false;
    file.read(static_cast<int32_t>(at), raw.data(), range.size);
    // The stored distance is signed at its own width: F0h in one byte is -16, as is FFF0h in two.
    int64_t distance = range.size == 1   ? static_cast<int8_t>(raw[0])
                       : range.size == 2 ? static_cast<int16_t>(le16(raw, 0))
                                         : les32(raw, 0);
    if (distance < range.min || distance > range.max) return false;
  }
  failed = file.failed();
  return !failed;
}

// Where ClamAV would count the window from in this file; nullopt where it has no such place.
std::optional<int64_t> WindowStart(const signature::ClamAvReading& reading, ExaminedFile& file, int64_t length) {
  using signature::ClamAvAnchor;
  if (reading.anchor == ClamAvAnchor::Absolute) return reading.low;
  // EOF and EP offsets count only in files ClamAV parses: PE among the MZ files.
  bool parsed = reading.takes != signature::ClamAvReading::Takes::Mz || file.kind() == FileKind::Portable;
  if (!parsed) return std::nullopt;
  // Uses the file's real length, not the examined size, which may be capped or cut: 1000 bytes and
  // a low of 200 give 800.
  if (reading.anchor == ClamAvAnchor::EndOfFile) return length - reading.low;
  int32_t rva = 0;
  std::optional<int32_t> entry = file.entry(rva);
  if (!entry) return std::nullopt;
  return int64_t{*entry} + reading.low;
}

bool TakenByTarget(const signature::ClamAvReading& reading, const MzHeader& mz) {
  bool mzFile = (mz[0] == 'M' && mz[1] == 'Z') || (mz[0] == 'Z' && mz[1] == 'M');
  switch (reading.takes) {
    case signature::ClamAvReading::Takes::AnyFile:
      return true;
    case signature::ClamAvReading::Takes::NotMz:
      return !mzFile;
    case signature::ClamAvReading::Takes::Mz:
      break;
  }
  return mzFile;
}

// The caller must supply at least body.size() bytes; no length is checked here.
bool BodyAt(const std::vector<signature::PositionVerdict>& body, const uint8_t* bytes) {
  for (size_t k = 0; k < body.size(); ++k) {
    if (!Agrees(body[k], bytes[k])) return false;
  }
  return true;
}

}  // namespace

FileKind RunKind(signature::FileKind kind) {
  switch (kind) {
    case signature::FileKind::Com:
      return FileKind::Normal;
    case signature::FileKind::DosExe:
      return FileKind::DosExe;
    case signature::FileKind::Linear:
      return FileKind::Linear;
    case signature::FileKind::NewExe:
      return FileKind::NewExe;
    case signature::FileKind::Portable:
      break;
  }
  return FileKind::Portable;
}

CleanRule RuleOfRun(const signature::SignatureRun& run) {
  CleanRule rule;
  rule.kind = RunKind(run.kind);
  rule.start = run.start;
  rule.dosPartOnly = run.dosPartOnly;
  bool macroRuns = run.start.source != signature::StartSource::Goto && run.start.source != signature::StartSource::End;
  // StartOf returns before the steps for Goto and End, so a macro is parsed only for the other
  // sources; one that does not parse leaves no steps.
  if (macroRuns) rule.steps = signature::ParseMacro(run.macro).value_or(std::vector<signature::MacroStep>{});
  rule.positions = run.positions;
  // The span views rule.positions, so it is built after they are in place; moving the rule keeps
  // the vector's buffer and thus the view.
  rule.span = signature::FindSpan(rule.positions);
  rule.jumpRanges = run.jumpRanges;
  return rule;
}

ExaminedFile::ExaminedFile(FileBytes& bytes, bool dosPartOnly) : bytes_(bytes) {
  // Files past 2 GB are compared over their first 2147483647 bytes.
  size_ = static_cast<int32_t>(std::min<int64_t>(bytes.length(), INT32_MAX));
  read(0, mz_.data(), static_cast<uint16_t>(mz_.size()));
  classify(dosPartOnly);
}

void ExaminedFile::read(int32_t position, uint8_t* destination, uint16_t count) {
  // Zeros first, so a short read at the end is no failure: 64 bytes asked at 0 of a 20-byte file
  // give 20 real bytes and 44 zeros.
  std::fill(destination, destination + count, uint8_t{0});
  size_t got = 0;
  if (position < 0 || !bytes_.read(position, destination, count, got)) failed_ = true;
}

// Unlike read, this does not set failed_: entry turns false into nullopt, which ProgramVerdict
// reports as NoMatch.
bool ExaminedFile::readTable(int32_t position, uint16_t size, std::vector<uint8_t>& table) {
  table.assign(size, 0);
  if (size == 0) return position >= 0;
  size_t got = 0;
  // A table that the file cuts short fails its read, and the program ends the run.
  return position >= 0 && bytes_.read(position, table.data(), size, got) && got == size;
}

void ExaminedFile::classify(bool dosPartOnly) {
  if (!ExeIsMZ(mz_)) {
    kind_ = FileKind::Normal;
    return;
  }
  // The new-header offset is read at 3Ch: a file that ends before it is refused.
  if (size_ < 0x3C) return;
  std::array<uint8_t, 4> offset{};
  read(0x3C, offset.data(), 4);
  newHeaderOffset_ = les32(offset, 0);
  // The kind stays DosExe if the offset does not fit, if only the DOS part is wanted, or if no
  // known new header stands there.
  kind_ = FileKind::DosExe;
  if (!NewHeaderOffsetFits(mz_, newHeaderOffset_, size_)) return;
  if (dosPartOnly) {
    size_ = wrapSub(newHeaderOffset_, 1);
    return;
  }
  read(newHeaderOffset_, newHeaders_.data(), static_cast<uint16_t>(newHeaders_.size()));
  switch (KindOfNewHeader(std::span<const uint8_t>(newHeaders_).first(4))) {
    case NewHeaderKind::PE:
      kind_ = FileKind::Portable;
      break;
    case NewHeaderKind::NE:
      kind_ = FileKind::NewExe;
      break;
    case NewHeaderKind::LE:
      kind_ = FileKind::Linear;
      break;
    case NewHeaderKind::None:
      break;
  }
}

std::optional<int32_t> ExaminedFile::entry(int32_t& rva) {
  rva = 0;
  std::span<const uint8_t> headers(newHeaders_);
  std::vector<uint8_t> table;
  int32_t position = 0;
  switch (kind_.value_or(FileKind::Normal)) {
    case FileKind::Normal:
      return 0;
    case FileKind::DosExe:
      return ExeEntry(mz_);
    case FileKind::Portable: {
      // The first 24 bytes are the PE signature and file header; the optional header follows in
      // the other 224 of the 248 bytes kept.
      std::span<const uint8_t> fileHeader = headers.subspan(0, 24);
      if (!readTable(PeSectionTableOffset(fileHeader, newHeaderOffset_), PeSectionTableSize(fileHeader), sections_)) {
        return std::nullopt;
      }
      rva = PeEntryRVA(headers.subspan(24));
      position = peSections().rvaToOffset(rva);
      if (size_ < position) return std::nullopt;
      return position;
    }
    case FileKind::NewExe: {
      std::span<const uint8_t> header = headers.subspan(0, 64);
      if (!readTable(NeSegmentTableOffset(header, newHeaderOffset_), NeSegmentTableSize(header), table)) {
        return std::nullopt;
      }
      position = NeEntryOffset(header, table);
      if (position == NeBeyondSegmentCount || position == NeEmptySegment) return std::nullopt;
      // An entry past the end falls back to the new header's offset instead of being refused,
      // unlike in the PE and LE cases.
      return position > size_ ? newHeaderOffset_ : position;
    }
    case FileKind::Linear: {
      std::span<const uint8_t> header = headers.subspan(0, 176);
      if (!readTable(LeObjectTableOffset(header, newHeaderOffset_), LeObjectTableSize(header), table)) {
        return std::nullopt;
      }
      position = LeEntryOffset(header, table);
      if (size_ < position) return std::nullopt;
      return position;
    }
  }
  return std::nullopt;
}

Verdict ProgramVerdict(const CleanRule& rule, ExaminedFile& file) {
  if (file.realLength() == 0) return Verdict::Empty;
  if (file.failed()) return Verdict::Unreadable;
  // An MZ file that ends before its new-header offset: the program takes it for no kind.
  if (!file.kind()) return Verdict::OtherKind;
  if (*file.kind() != rule.kind) return Verdict::OtherKind;
  // A span that tests nothing would agree with every file, so it counts as no match.
  if (rule.span.empty()) return Verdict::NoMatch;
  std::optional<int32_t> start = StartOf(rule, file);
  // Asked before start is looked at, since a failed read can also make StartOf return nullopt and
  // must not pass for NoMatch.
  if (file.failed()) return Verdict::Unreadable;
  if (!start) return Verdict::NoMatch;
  bool failed = false;
  bool agrees = SpanAgrees(rule, file, *start, failed);
  if (failed) return Verdict::Unreadable;
  return agrees ? Verdict::Matches : Verdict::NoMatch;
}

bool ClamAvMatches(const signature::ClamAvReading& reading, ExaminedFile& file, FileBytes& bytes) {
  int64_t length = bytes.length();
  if (length == 0 || reading.body.empty() || !TakenByTarget(reading, file.mzHeader())) return false;
  std::optional<int64_t> from = WindowStart(reading, file, length);
  if (!from) return false;
  auto bodyLength = static_cast<int64_t>(reading.body.size());
  int64_t low = std::max<int64_t>(*from, 0);
  // With from at -10, a shift of 50, a body of 8 and a length of 1000, the body may start at 0 to
  // 40. A body longer than the file makes high negative, and the loop never runs.
  int64_t high = std::min(*from + reading.shift, length - bodyLength);  // the last place the body may start
  std::vector<uint8_t> piece;
  for (int64_t at = low; at <= high;) {
    int64_t places = std::min<int64_t>(high - at + 1, WindowPiece);
    // Adjoining pieces overlap by the body's length less one: a body of 16 needs 65551 bytes for
    // 65536 places, so one lying across the border is still found.
    piece.resize(static_cast<size_t>(places + bodyLength - 1));
    size_t got = 0;
    if (!bytes.read(at, piece.data(), piece.size(), got) || got < piece.size()) return false;
    for (int64_t k = 0; k < places; ++k) {
      if (BodyAt(reading.body, piece.data() + k)) return true;
    }
    at += places;
  }
  return false;
}

}  // namespace clean
