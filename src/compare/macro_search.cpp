#include "compare/macro_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <map>
#include <span>
#include <vector>

#include "compare/clean_set.h"
#include "compare/code_reading.h"
#include "decode/code_sweep.h"
#include "decode/decoder.h"
#include "files/compared_file.h"
#include "files/file_table.h"
#include "options/settings.h"
#include "output/messages.h"
#include "signature/rule_files.h"
#include "signature/signature_span.h"
#include "start/macro.h"
#include "support/run_state.h"

namespace {

constexpr size_t MaxSteps = 4;
constexpr int32_t MaxSkip = 255;
constexpr size_t ListedWhenExtended = 5;
// CLEAN: the best candidates are all tried on the clean set in one walk of it,
// and the best that matches none of it wins. Many of them lead to the same
// code a little further on (a skip after the best walk), and match where it matches.
constexpr size_t TriedOnCleanSet = 256;
// Bytes after a window that its last instruction may need.
constexpr auto InstructionRoom = static_cast<int32_t>(decode::MaxInstructionLength - 1);
constexpr int32_t NoCodeEnd = INT32_MAX;
// Fixed bytes (counted as the floor counts them) that make a walk's rule strong
// enough; past them a longer walk only fits the given files better.
constexpr int32_t EnoughFixed = 16;

// Where every file stands after the steps of a candidate.
struct Walk {
  std::array<int32_t, MaxFiles> position{};
  std::array<int32_t, MaxFiles> rva{};
  bool operator<(const Walk& other) const {
    return position != other.position ? position < other.position : rva < other.rva;
  }
};

struct Candidate {
  Text text;
  int32_t score = 0;
  int32_t positions = 0;
  int32_t order = 0;
  // Its fixed bytes reach the floor of a written rule, a run of one value
  // counted once: a walk onto padding agrees everywhere and proves nothing.
  bool strong = true;
  // They reach EnoughFixed (and the floor): among such walks the fewest steps
  // win. Each step deeper into the start-up code (a call it makes, a skip past
  // what differs) is chosen by how well the given files agree there, and
  // agrees less often among the files of the family not given.
  bool enough = false;
  size_t steps = 0;
  // It ends with a skip alone: the rule starts wherever the given files agree,
  // not where a jump or call of their code leads.
  bool endsAtSkip = false;
  // CLEAN: its rule matches no file of the clean set (known once the search is done).
  bool clean = true;
  std::vector<signature::PositionVerdict> verdicts = {};  // CLEAN: the rule's positions
};

// Better: a clean one, a strong one, then one with enough fixed bytes and among
// those the fewest steps and one that ends where a jump or call leads, then the
// higher score, then the shorter text, then the earlier one.
bool Better(const Candidate& a, const Candidate& b) {
  if (a.clean != b.clean) return a.clean;
  if (a.strong != b.strong) return a.strong;
  if (a.enough != b.enough) return a.enough;
  if (a.enough && a.steps != b.steps) return a.steps < b.steps;
  if (a.enough && a.endsAtSkip != b.endsAtSkip) return b.endsAtSkip;
  if (a.score != b.score) return a.score > b.score;
  if (a.text.size() != b.text.size()) return a.text.size() < b.text.size();
  return a.order < b.order;
}

bool EndsAtSkip(const Text& text) { return !text.empty() && text.back() >= '0' && text.back() <= '9'; }

// A letter is a step, and so is a skip that ends the macro.
size_t StepsOf(const Text& text) {
  auto letters = static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; }));
  return letters + (EndsAtSkip(text) ? 1 : 0);
}

// The followers that mean something for the run's kind of file.
const char* LettersOfKind() {
  switch (Files().Kind) {
    case FileKind::Normal:
      return "jmf";
    case FileKind::DosExe:
      return "jmco";
    case FileKind::NewExe:
      return "jmc";
    case FileKind::Linear:
      return "jk";
    case FileKind::Portable:
      break;
  }
  return "jkr";
}

// Whether the follower reads the instruction whole, as the file's mode decodes
// it: m, c, f and the near forms of j read 16-bit operands, k and r 32-bit
// ones, the short forms of j an 8-bit distance in every mode. Anywhere else the
// follower would read part of an operand and land where the code never goes.
bool ReadsWholeInstruction(char letter, decode::Mode mode, uint8_t opcode) {
  bool bits16 = mode == decode::Mode::Bits16;
  switch (letter) {
    case 'j':
      return bits16 || (opcode != 0xE8 && opcode != 0xE9);
    case 'k':
    case 'r':
      return !bits16;
    case 'o':
      return true;  // reads no instruction
    default:
      return bits16;
  }
}

// Reads up to `count` bytes at the position; fewer where the file ends.
std::vector<uint8_t> ReadBytes(uint8_t n, int32_t position, int32_t count) {
  ComparedFile& file = FileRecord(n);
  int64_t room = static_cast<int64_t>(file.Size) - position;
  if (position < 0 || room <= 0 || count <= 0) return {};
  auto wanted = static_cast<int32_t>(std::min<int64_t>(room, count));
  std::vector<uint8_t> bytes(static_cast<size_t>(wanted));
  SeekFile(n, position);
  int32_t got = 0;
  while (got < wanted) {
    auto piece = static_cast<uint16_t>(std::min<int32_t>(wanted - got, 32768));
    int32_t read = file.read(bytes.data() + got, piece);
    if (read <= 0) break;
    got += read;
  }
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

// One file's bytes from a position, and what its code makes of them: which
// are operand bytes and where the code ends, as the comparison will decide.
struct CodeView {
  std::vector<uint8_t> bytes;  // the window, and the bytes its last instruction may need
  int32_t positions = 0;       // of them, the window's
  bool decoded = false;
  std::vector<uint8_t> operand;  // per window position: an operand byte
  int32_t codeEnd = NoCodeEnd;   // the first position after the code
};

class MacroSearch {
 public:
  MacroSearch()
      : files_(Files().Count),
        bit_(IsOn(idBIT)),
        kept_(IsOn(idCLEAN) ? TriedOnCleanSet : IsOn(idEXT) ? ListedWhenExtended : 1),
        span_(RunSettings().PascalLimit),
        floor_(RunSettings().FixedFloor),
        modes_(CodeModesOfFiles(files_)) {
    window_ = span_;
    if (IsOn(idSTOPB)) window_ = std::min(window_, RunSettings().StopBytes);
    bool decoding = decode::DecodingAvailable();
    if (decoding && !modes_.empty()) decoder_.emplace(modes_[0]);
    // The comparison decodes only when every file's code has a mode.
    bool everyFile = decoding && modes_.size() == files_;
    operands_ = everyFile && IsOn(idOPER);
    codeEnds_ = everyFile && IsOn(idFUNC);
  }

  MacroSearchResult run() {
    Walk start;
    for (uint8_t n = 1; n <= files_; ++n) {
      start.position[n - 1] = FileRecord(n).StartPosition;
      start.rva[n - 1] = FileRecord(n).CurrentRVA;
    }
    seen_[start] = 0;
    consider(start, Text());
    std::vector<std::pair<Walk, Text>> level = {{start, Text()}};
    for (size_t step = 0; step < MaxSteps && !level.empty(); ++step) {
      std::vector<std::pair<Walk, Text>> next;
      for (const auto& [walk, text] : level) extend(walk, text, next);
      level = std::move(next);
    }
    rankByCleanSet();
    return result();
  }

 private:
  // Every candidate one step longer than `text`: a skip alone (which ends a
  // macro: a skip after it would only lengthen it), and a skip followed by a
  // letter that every file's bytes take.
  void extend(const Walk& walk, const Text& text, std::vector<std::pair<Walk, Text>>& next) {
    for (int32_t skip : skips(walk)) {
      Text skipText = skip > 0 ? IntToText(skip) : Text();
      if (skip > 0) reach(skipped(walk, skip), text + skipText, nullptr);
      for (const char* letter = LettersOfKind(); *letter != '\0'; ++letter) {
        if (*letter == 'o' && skip != 0) continue;
        reach(follow(walk, skip, *letter), text + skipText + Text(1, *letter), &next);
      }
    }
  }

  // Scores a place reached, and keeps it to go on from, unless a text no
  // longer than this one reached it before (it scores and leads the same).
  void reach(const std::optional<Walk>& after, const Text& text, std::vector<std::pair<Walk, Text>>* next) {
    if (!after) return;
    auto known = seen_.find(*after);
    if (known != seen_.end() && known->second <= text.size()) return;
    seen_[*after] = text.size();
    consider(*after, text);
    if (next != nullptr) next->emplace_back(*after, text);
  }

  // The skips tried from a walk. Where every file stands inside, the
  // instruction boundaries of file 1 within MaxSkip bytes (every skip when
  // nothing is decoded). From a start before the beginning of a file (an NE
  // entry in segment 0), every skip of up to MaxSkip bytes past the first that
  // leads every file into it; none from beyond the end of a file.
  std::vector<int32_t> skips(const Walk& walk) {
    int64_t lead = 0;
    for (uint8_t n = 1; n <= files_; ++n) {
      int32_t position = walk.position[n - 1];
      if (position > FileRecord(n).Size) return {};
      lead = std::max<int64_t>(lead, -static_cast<int64_t>(position));
    }
    std::vector<int32_t> found;
    if (lead > 0 || !decoder_) {
      for (int64_t skip = lead; skip <= lead + MaxSkip && skip <= INT32_MAX; ++skip) {
        found.push_back(static_cast<int32_t>(skip));
      }
      return found;
    }
    std::vector<uint8_t> bytes = ReadBytes(1, walk.position[0], MaxSkip + 1 + InstructionRoom);
    std::span<const uint8_t> all(bytes);
    for (int32_t skip = 0; skip <= MaxSkip && static_cast<size_t>(skip) < bytes.size();) {
      found.push_back(skip);
      skip += decoder_->decode(all.subspan(static_cast<size_t>(skip)), skip).length;
    }
    return found;
  }

  // The walk after a skip alone; none when it leads some file out.
  std::optional<Walk> skipped(const Walk& walk, int32_t skip) const {
    Walk after;
    for (uint8_t n = 1; n <= files_; ++n) {
      after.position[n - 1] = wrapAdd(walk.position[n - 1], skip);
      after.rva[n - 1] = wrapAdd(walk.rva[n - 1], skip);
      if (FileRecord(n).isOutOfBounds(after.position[n - 1])) return std::nullopt;
    }
    return after;
  }

  // The walk after skipping and taking the follower in every file; none when
  // some file's bytes do not pass the follower's guard, its mode decodes the
  // instruction otherwise, or its target lies outside the file.
  std::optional<Walk> follow(const Walk& walk, int32_t skip, char letter) {
    Walk after;
    for (uint8_t n = 1; n <= files_; ++n) {
      if (n > modes_.size()) return std::nullopt;
      int32_t position = wrapAdd(walk.position[n - 1], skip);
      FollowerMove move = ExamineFollower(letter, n, position, wrapAdd(walk.rva[n - 1], skip));
      if (!FollowerLands(n, move) || !ReadsWholeInstruction(letter, modes_[n - 1], move.bytes[0])) {
        return std::nullopt;
      }
      after.position[n - 1] = move.target;
      after.rva[n - 1] = move.rva;
    }
    return after;
  }

  CodeView& viewAt(uint8_t n, int32_t position) {
    auto key = std::make_pair(n, position);
    auto known = views_.find(key);
    if (known != views_.end()) return known->second;
    CodeView view;
    view.bytes = ReadBytes(n, position, window_ + InstructionRoom);
    view.positions = std::min(window_, static_cast<int32_t>(view.bytes.size()));
    return views_.emplace(key, std::move(view)).first->second;
  }

  // Walks the view's code as the comparison will, for its operand bytes and its end.
  void decode(CodeView& view, uint8_t n) const {
    if (view.decoded) return;
    view.decoded = true;
    decode::CodeSweep sweep(modes_[n - 1], span_, false);
    sweep.walk(view.bytes, 0, view.positions);
    view.operand.resize(static_cast<size_t>(view.positions));
    for (int32_t k = 0; k < view.positions; ++k) view.operand[static_cast<size_t>(k)] = sweep.isOperand(k) ? 1 : 0;
    if (sweep.codeEnd() >= 0) view.codeEnd = static_cast<int32_t>(std::min<int64_t>(sweep.codeEnd(), NoCodeEnd));
  }

  // The fewest scored positions a candidate of this text length needs to enter
  // the kept list. Candidates come by their number of steps, fewest first.
  int32_t needed(const Text& text, size_t steps) const {
    if (best_.size() < kept_) return 0;
    // A strong candidate outranks a weak one whatever their scores, and so does one with enough fixed bytes.
    if (std::any_of(best_.begin(), best_.end(), [](const Candidate& kept) { return !kept.enough; })) return 0;
    const Candidate& last = best_.back();
    if (steps > last.steps) return INT32_MAX;
    if (last.endsAtSkip && !EndsAtSkip(text)) return 0;
    return text.size() < last.text.size() ? last.score : last.score + 1;
  }

  // Where the scored positions end: after `positions`, or inMode with FUNC at the end of the code.
  int32_t scoredEnd(const std::array<CodeView*, MaxFiles>& views, int32_t positions, bool inMode) const {
    int32_t end = positions;
    if (inMode && codeEnds_) {
      for (uint8_t n = 1; n <= files_; ++n) end = std::min(end, views[n - 1]->codeEnd);
    }
    return end;
  }

  // The bits that differ between the files at a position; inMode, all of them
  // at an operand byte that OPER releases, as the comparison records it.
  uint8_t differingAt(const std::array<CodeView*, MaxFiles>& views, size_t at, bool inMode) const {
    uint8_t differing = 0;
    for (uint8_t n = 1; n <= files_; ++n) {
      if (inMode && operands_ && views[n - 1]->operand[at] != 0) return 0xFF;
      differing |= static_cast<uint8_t>(views[0]->bytes[at] ^ views[n - 1]->bytes[at]);
    }
    return differing;
  }

  // The agreeing positions among the first `positions` (bits under BIT); inMode:
  // only those the signature keeps as fixed after OPER and FUNC. Given up, with
  // a lower count, as soon as it cannot reach `need`.
  int32_t score(const std::array<CodeView*, MaxFiles>& views, int32_t positions, int32_t need, bool inMode) const {
    int32_t end = scoredEnd(views, positions, inMode);
    int32_t unit = bit_ ? 8 : 1;
    int32_t agreeing = 0;
    for (int32_t i = 0; i < end; ++i) {
      if (agreeing + (end - i) * unit < need) return agreeing;
      uint8_t differing = differingAt(views, static_cast<size_t>(i), inMode);
      agreeing += bit_ ? 8 - std::popcount(differing) : (differing == 0 ? 1 : 0);
    }
    return agreeing;
  }

  // The verdicts of a rule over these positions, as the comparison would record
  // them: its fixed bytes are counted as the floor of a written rule counts them.
  std::vector<signature::PositionVerdict> verdicts(const std::array<CodeView*, MaxFiles>& views, int32_t positions,
                                                  bool inMode) const {
    std::vector<signature::PositionVerdict> verdicts(static_cast<size_t>(scoredEnd(views, positions, inMode)));
    for (size_t at = 0; at < verdicts.size(); ++at) {
      verdicts[at] = signature::VerdictOf(views[0]->bytes[at], differingAt(views, at, inMode), bit_);
    }
    return verdicts;
  }

  // OPER or FUNC takes effect: only the positions the signature keeps as fixed count.
  bool countsFixedOnly() const { return operands_ || codeEnds_; }

  void consider(const Walk& walk, const Text& text) {
    std::array<CodeView*, MaxFiles> views{};
    int32_t positions = window_;
    for (uint8_t n = 1; n <= files_; ++n) {
      // A walk that leaves some file outside it would stop the run: no candidate.
      if (FileRecord(n).isOutOfBounds(walk.position[n - 1])) return;
      views[n - 1] = &viewAt(n, walk.position[n - 1]);
      positions = std::min(positions, views[n - 1]->positions);
    }
    ++tried_;
    size_t steps = StepsOf(text);
    int32_t need = needed(text, steps);
    // Agreement alone bounds the score in every mode, and costs no decoding.
    int32_t scored = score(views, positions, need, false);
    if (scored < need) return;
    if (countsFixedOnly()) {
      for (uint8_t n = 1; n <= files_; ++n) decode(*views[n - 1], n);
      scored = score(views, positions, need, true);
      if (scored < need) return;
    }
    std::vector<signature::PositionVerdict> rule = verdicts(views, positions, countsFixedOnly());
    int32_t fixed = signature::FindSpan(rule).fixedCounted;
    bool strong = floor_ == 0 || fixed >= floor_;
    bool enough = fixed >= std::max(floor_, EnoughFixed);
    if (!IsOn(idCLEAN)) rule.clear();
    keep({text, scored, positions * (bit_ ? 8 : 1), tried_, strong, enough, steps, EndsAtSkip(text), true,
          std::move(rule)});
  }

  // CLEAN: the kept candidates whose rule matches a clean file rank below the rest.
  void rankByCleanSet() {
    if (!IsOn(idCLEAN) || best_.empty()) return;
    signature::SignatureRun settings = SettingsRun();
    std::vector<clean::CleanRule> rules;
    for (const Candidate& candidate : best_) {
      settings.macro = candidate.text;
      settings.positions = candidate.verdicts;
      rules.push_back(clean::RuleOfRun(settings));
    }
    std::vector<bool> matched = CleanSetMatches(rules);
    for (size_t n = 0; n < best_.size(); ++n) best_[n].clean = !matched[n];
    std::stable_sort(best_.begin(), best_.end(), Better);
    size_t listed = IsOn(idEXT) ? ListedWhenExtended : 1;
    if (best_.size() > listed) best_.resize(listed);
  }

  void keep(const Candidate& candidate) {
    best_.insert(std::upper_bound(best_.begin(), best_.end(), candidate, Better), candidate);
    if (best_.size() > kept_) best_.pop_back();
  }

  MacroSearchResult result() const {
    std::vector<MacroSearchResult::Candidate> kept;
    for (const Candidate& candidate : best_) {
      kept.push_back({candidate.text, ScoreText(candidate.score, candidate.positions)});
      ShowExtended(cat("candidate macro ", candidate.text.empty() ? Text("(none)") : candidate.text, ": ",
                       kept.back().scoreText));
    }
    ShowExtended(cat("Macro search tried ", IntToText(tried_), " candidates"));
    if (best_.empty()) return {Text(), 0, 0, tried_, Text(), kept};
    const Candidate& best = best_.front();
    return {best.text, best.score, best.positions, tried_, kept.front().scoreText, kept};
  }

  Text ScoreText(int32_t score, int32_t positions) const {
    return cat(IntToText(score), " of ", IntToText(positions), " positions ",
               countsFixedOnly() ? "fixed" : "agree");
  }

  uint8_t files_;
  bool bit_;
  size_t kept_;
  int32_t span_;
  int32_t floor_;  // FIXED: the fewest counted fixed bytes of a written rule
  std::vector<decode::Mode> modes_;  // of files 1, 2, ...; cut short before a file whose code has none
  int32_t window_ = 0;
  bool operands_ = false;  // OPER takes effect: operand bytes are not fixed
  bool codeEnds_ = false;  // FUNC takes effect: nothing after the code is fixed
  int32_t tried_ = 0;
  std::optional<decode::Decoder> decoder_;  // file 1's mode, for the instruction boundaries
  std::map<Walk, size_t> seen_;  // the places reached, by the length of the text that reached them first
  std::map<std::pair<uint8_t, int32_t>, CodeView> views_;
  std::vector<Candidate> best_;  // the best candidates, best first
};

RunScoped<std::optional<MacroSearchResult>> macroSearchOfRun;

}  // namespace

const std::optional<MacroSearchResult>& MacroSearchOfRun() { return macroSearchOfRun.get(); }

bool MacroSearchWanted() {
  return IsOn(idMACRO) && RunSettings().MacroText == "?" && !IsOn(idGOTO) && !IsOn(idEND);
}

MacroSearchResult SearchMacro() {
  MacroSearchResult found = MacroSearch().run();
  macroSearchOfRun.get() = found;
  if (found.text.empty()) {
    ShowLine("Macro found: none");
  } else {
    ShowLine(cat("Macro found: ", found.text, " (", found.scoreText, ")"));
  }
  return found;
}
