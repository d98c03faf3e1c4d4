#include "compare/macro_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <span>
#include <vector>

#include "compare/code_reading.h"
#include "decode/decoder.h"
#include "files/compared_file.h"
#include "files/file_table.h"
#include "options/settings.h"
#include "output/messages.h"
#include "start/macro.h"

namespace {

constexpr size_t MaxSteps = 4;
constexpr int32_t MaxSkip = 255;
constexpr size_t ListedWhenExtended = 5;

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
  int32_t agreeing = 0;
  int32_t positions = 0;
  int32_t order = 0;
};

// Better: more agreeing positions, then the shorter text, then the earlier one.
bool Better(const Candidate& a, const Candidate& b) {
  if (a.agreeing != b.agreeing) return a.agreeing > b.agreeing;
  if (a.text.size() != b.text.size()) return a.text.size() < b.text.size();
  return a.order < b.order;
}

// The followers that mean something for the run's kind of file.
const char* LettersOfKind() {
  switch (Files().Kind) {
    case FileKind::Normal:
      return "jmf";
    case FileKind::DosExe:
      return "jmco";
    case FileKind::NewExe:
      return "jm";
    case FileKind::Linear:
      return "jkm";
    case FileKind::Portable:
      break;
  }
  return "jkrm";
}

// Whether an instruction of this flow can be the follower's instruction.
bool FlowFits(char letter, decode::Flow flow) {
  switch (letter) {
    case 'j':
      return flow == decode::Flow::Branch || flow == decode::Flow::Jump || flow == decode::Flow::Call;
    case 'k':
    case 'c':
      return flow == decode::Flow::Call;
    case 'r':
    case 'f':
      return flow == decode::Flow::Jump;
    case 'm':
      return flow == decode::Flow::Next;
    default:
      return false;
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

class MacroSearch {
 public:
  MacroSearch() : files_(Files().Count), bit_(IsOn(idBIT)), kept_(IsOn(idEXT) ? ListedWhenExtended : 1) {
    window_ = RunSettings().PascalLimit;
    if (IsOn(idSTOPB)) window_ = std::min(window_, RunSettings().StopBytes);
    std::optional<decode::Mode> mode = CodeModeOf(FileRecord(1));
    if (mode && decode::DecodingAvailable()) decoder_.emplace(*mode);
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
    return result();
  }

 private:
  // Every candidate one step longer than `text` whose follower every file passes.
  void extend(const Walk& walk, const Text& text, std::vector<std::pair<Walk, Text>>& next) {
    for (const auto& [skip, flow] : boundaries(walk)) {
      for (const char* letter = LettersOfKind(); *letter != '\0'; ++letter) {
        bool overlay = *letter == 'o';
        if (overlay ? skip != 0 : decoder_ && !FlowFits(*letter, flow)) continue;
        std::optional<Walk> after = follow(walk, skip, *letter);
        if (!after) continue;
        Text longer = text + (skip > 0 ? IntToText(skip) : Text()) + Text(1, *letter);
        // A place reached before by a text no longer than this one scores and leads the same.
        auto known = seen_.find(*after);
        if (known != seen_.end() && known->second <= longer.size()) continue;
        seen_[*after] = longer.size();
        consider(*after, longer);
        next.emplace_back(*after, longer);
      }
    }
  }

  // The instruction boundaries of file 1 within MaxSkip bytes, with the flow of
  // the instruction there; every position when nothing is decoded.
  std::vector<std::pair<int32_t, decode::Flow>> boundaries(const Walk& walk) {
    std::vector<std::pair<int32_t, decode::Flow>> found;
    if (!decoder_) {
      for (int32_t skip = 0; skip <= MaxSkip; ++skip) found.emplace_back(skip, decode::Flow::Invalid);
      return found;
    }
    std::vector<uint8_t> bytes = ReadBytes(1, walk.position[0], MaxSkip + int32_t{decode::MaxInstructionLength});
    std::span<const uint8_t> all(bytes);
    for (int32_t skip = 0; skip <= MaxSkip && static_cast<size_t>(skip) < bytes.size();) {
      decode::Instruction instruction = decoder_->decode(all.subspan(static_cast<size_t>(skip)), skip);
      found.emplace_back(skip, instruction.flow);
      skip += instruction.length;
    }
    return found;
  }

  // The walk after skipping and taking the follower in every file; none when
  // some file's bytes do not pass the follower's guard or its target lies outside it.
  std::optional<Walk> follow(const Walk& walk, int32_t skip, char letter) {
    Walk after;
    for (uint8_t n = 1; n <= files_; ++n) {
      int32_t position = wrapAdd(walk.position[n - 1], skip);
      FollowerMove move = ExamineFollower(letter, n, position, wrapAdd(walk.rva[n - 1], skip));
      if (!FollowerLands(n, move)) return std::nullopt;
      after.position[n - 1] = move.target;
      after.rva[n - 1] = move.rva;
    }
    return after;
  }

  const std::vector<uint8_t>& windowAt(uint8_t n, int32_t position) {
    auto key = std::make_pair(n, position);
    auto known = windows_.find(key);
    if (known != windows_.end()) return known->second;
    return windows_.emplace(key, ReadBytes(n, position, window_)).first->second;
  }

  // The fewest agreeing positions a candidate of this text length needs to enter the kept list.
  int32_t needed(size_t length) const {
    if (best_.size() < kept_) return 0;
    const Candidate& last = best_.back();
    return length < last.text.size() ? last.agreeing : last.agreeing + 1;
  }

  void consider(const Walk& walk, const Text& text) {
    ++tried_;
    std::array<const std::vector<uint8_t>*, MaxFiles> windows{};
    size_t positions = static_cast<size_t>(window_);
    for (uint8_t n = 1; n <= files_; ++n) {
      windows[n - 1] = &windowAt(n, walk.position[n - 1]);
      positions = std::min(positions, windows[n - 1]->size());
    }
    int32_t unit = bit_ ? 8 : 1;
    int32_t need = needed(text.size());
    int32_t agreeing = 0;
    for (size_t i = 0; i < positions; ++i) {
      // Given up as soon as even agreement everywhere after here could not reach the kept list.
      if (agreeing + static_cast<int32_t>(positions - i) * unit < need) return;
      uint8_t differing = 0;
      for (uint8_t n = 2; n <= files_; ++n) differing |= static_cast<uint8_t>((*windows[0])[i] ^ (*windows[n - 1])[i]);
      agreeing += bit_ ? 8 - std::popcount(differing) : (differing == 0 ? 1 : 0);
    }
    if (agreeing < need) return;
    keep({text, agreeing, static_cast<int32_t>(positions) * unit, tried_});
  }

  void keep(const Candidate& candidate) {
    best_.insert(std::upper_bound(best_.begin(), best_.end(), candidate, Better), candidate);
    if (best_.size() > kept_) best_.pop_back();
  }

  MacroSearchResult result() const {
    for (const Candidate& candidate : best_) {
      ShowExtended(cat("candidate macro ", candidate.text.empty() ? Text("(none)") : candidate.text, ": ",
                       IntToText(candidate.agreeing), " of ", IntToText(candidate.positions), " positions agree"));
    }
    ShowExtended(cat("Macro search tried ", IntToText(tried_), " candidates"));
    const Candidate& best = best_.front();
    return {best.text, best.agreeing, best.positions, tried_};
  }

  uint8_t files_;
  bool bit_;
  size_t kept_;
  int32_t window_ = 0;
  int32_t tried_ = 0;
  std::optional<decode::Decoder> decoder_;
  std::map<Walk, size_t> seen_;  // the places reached, by the length of the text that reached them first
  std::map<std::pair<uint8_t, int32_t>, std::vector<uint8_t>> windows_;
  std::vector<Candidate> best_;  // the best candidates, best first
};

}  // namespace

bool MacroSearchWanted() {
  return IsOn(idMACRO) && RunSettings().MacroText == "?" && !IsOn(idGOTO) && !IsOn(idEND);
}

MacroSearchResult SearchMacro() {
  MacroSearchResult found = MacroSearch().run();
  if (found.text.empty()) {
    ShowLine("Macro found: none");
  } else {
    ShowLine(cat("Macro found: ", found.text, " (", IntToText(found.agreeing), " of ", IntToText(found.positions),
                 " positions agree)"));
  }
  return found;
}
