/*
 * Holds written signatures against the files of a folder or mask and gathers the ones they match.
 * PrepareCleanSet notes the identities of the open compared files and registers CheckSignatures,
 * which later builds one rule, runs a CleanCheckRun, keeps the account in the run state and
 * returns objections. CleanSetMatches uses the same CleanCheckRun for several rules but stores no
 * account. During a run the workers draw paths from one locked CleanWalk, read the files outside
 * the locks, and take the run's own lock only to add results.
 */
#include "compare/clean_set.h"

#include <algorithm>
#include <optional>

#include "files/file_table.h"
#include "files/masks.h"
#include "options/settings.h"
#include "output/channel.h"
#include "output/interruption.h"
#include "output/messages.h"
#include "platform/file_walk.h"
#include "platform/platform.h"
#include "signature/rule_files.h"
#include "support/run_state.h"

namespace {

// Names shown in the report line; the JSON report lists them all.
constexpr size_t NamesShown = 3;
// The first bytes of a file are read once: its headers are there in most files.
constexpr size_t HeadBytes = 4096;

struct CleanSetState {
  // PrepareCleanSet has to fill this before a CleanCheckRun is built, since the constructor copies
  // the list.
  std::vector<platform::FileIdentity> compared;
  std::vector<Text> comparedNames;
  // Stays empty until CheckSignatures has walked the set, which CleanSetResult reports as nullptr.
  std::optional<CleanSetAccount> account;
};

RunScoped<CleanSetState> cleanSet;

// The lock held for the rest of a block.
class Holding {
 public:
  explicit Holding(platform::WorkerLock& lock) : lock_(lock) { lock_.lock(); }
  ~Holding() { lock_.unlock(); }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  platform::WorkerLock& lock_;
};

// A clean file read where it stands, its first bytes kept.
class CleanFileBytes : public clean::FileBytes {
 public:
  CleanFileBytes(platform::FileHandle handle, int64_t length) : handle_(handle), length_(length) {
    size_t got = 0;
    head_.resize(static_cast<size_t>(std::min<int64_t>(length, HeadBytes)));
    // ReadAt returns 0 on success. The buffer is then cut to the bytes that really came, so read
    // never serves the zeros that resize put there.
    headRead_ = platform::ReadAt(handle, 0, head_.data(), head_.size(), got) == 0;
    head_.resize(got);
  }
  int64_t length() const override { return length_; }
  bool read(int64_t position, uint8_t* destination, size_t count, size_t& got) override {
    got = 0;
    if (position < 0) return false;
    // Only a request wholly inside the kept bytes is answered from memory: with 4096 kept, 96
    // bytes at 4000 are copied, while 97 bytes go to the file.
    if (static_cast<uint64_t>(position) + count <= head_.size()) {
      std::copy_n(head_.begin() + position, count, destination);
      got = count;
      return headRead_;
    }
    return platform::ReadAt(handle_, position, destination, count, got) == 0;
  }

 private:
  platform::FileHandle handle_;
  int64_t length_;
  std::vector<uint8_t> head_;
  bool headRead_ = false;
};

// The folder of a mask, found as the masks' folders are (ignoring case), and its file pattern.
std::string MaskFolder(const Text& mask, Text& pattern) {
  Text directory;
  SplitMask(mask, directory, pattern);
  return directory.empty() ? std::string(".") : platform::ResolveIgnoringCase(platform::NativePath(directory));
}

// The walk over the set's files, shared by the workers.
class CleanWalk {
 public:
  explicit CleanWalk(const Text& name) {
    std::string path = platform::NativePath(name);
    if (platform::IsDirectoryName(path)) {
      walk_.emplace(path, true);
      return;
    }
    Text pattern;
    // emplace takes pattern by reference, so the walk's constructor sees the text MaskFolder put
    // there, whichever argument is evaluated first.
    walk_.emplace(MaskFolder(name, pattern), false, pattern);
  }
  bool next(std::string& path, platform::DirectoryWalk::Found& found) {
    // The walk keeps its place between calls, so one worker at a time may advance it; path and
    // found belong to the calling worker.
    Holding hold(lock_);
    return walk_->next(path, found);
  }

 private:
  platform::WorkerLock lock_;
  std::optional<platform::DirectoryWalk> walk_;
};

// What one file of the set came to; the workers add it to the account.
enum class Outcome : uint8_t { Decided, OtherKind, Empty, Unreadable, Link, Special, Compared };

class CleanCheckRun {
 public:
  CleanCheckRun(const std::vector<clean::CleanRule>& rules, const signature::ClamAvReading* clamav)
      : rules_(rules), clamav_(clamav), matches_(rules.size()), compared_(cleanSet.get().compared) {}

  void run(const Text& name) {
    CleanWalk walk(name);
    // The lambda refers to the local walk, so the workers must be done before this method returns.
    // After an interruption they stop between files and leave a partial account, hence the
    // EndIfInterrupted in both callers.
    platform::RunWorkers(platform::WorkerCount(), [&](unsigned) {
      std::string path;
      platform::DirectoryWalk::Found found{};
      while (!InterruptPending() && walk.next(path, found)) count(examine(path, found), path);
    });
  }

  CleanSetAccount account;
  const std::vector<bool>& matches() const { return matches_; }

 private:
  Outcome examine(const std::string& path, platform::DirectoryWalk::Found found) {
    using Found = platform::DirectoryWalk::Found;
    if (found == Found::Link) return Outcome::Link;
    if (found == Found::Other) return Outcome::Special;
    if (found == Found::Unreadable) return Outcome::Unreadable;
    platform::FileHandle handle = platform::NoHandle;
    if (platform::OpenUnfollowed(path, handle) != 0) return Outcome::Unreadable;
    // decide has many early returns; closing the handle here covers them all.
    Outcome outcome = decide(handle, path);
    platform::CloseFile(handle);
    return outcome;
  }

  Outcome decide(platform::FileHandle handle, const std::string& path) {
    platform::FileIdentity identity;
    int64_t length = 0;
    if (!platform::IdentityOf(handle, identity) || platform::FileLength(handle, length) != 0) return Outcome::Unreadable;
    // Tested by identity rather than by path, and ahead of the empty test, so a compared file of
    // length 0 still counts as compared.
    if (std::find(compared_.begin(), compared_.end(), identity) != compared_.end()) return Outcome::Compared;
    if (length == 0) return Outcome::Empty;
    CleanFileBytes bytes(handle, length);
    // One examined file serves all the rules, so they must share dosPartOnly; only the first
    // rule's value is used.
    clean::ExaminedFile file(bytes, rules_.empty() ? false : rules_[0].dosPartOnly);
    Outcome outcome = Outcome::Decided;
    for (size_t n = 0; n < rules_.size(); ++n) {
      switch (clean::ProgramVerdict(rules_[n], file)) {
        case clean::Verdict::Matches:
          record(n, path);
          break;
        case clean::Verdict::OtherKind:
          outcome = Outcome::OtherKind;
          break;
        case clean::Verdict::Unreadable:
          // The failure stays noted in the file, so the remaining rules would only get the same
          // verdict.
          return Outcome::Unreadable;
        default:
          break;
      }
    }
    // Asked even for a file of another kind, because the ClamAV reading has its own target test.
    if (clamav_ != nullptr && clean::ClamAvMatches(*clamav_, file, bytes)) {
      Holding hold(lock_);
      account.clamavMatched.push_back(path);
    }
    // ClamAvMatches may read headers through the file as well, so failure is asked once more at
    // the end.
    return file.failed() ? Outcome::Unreadable : outcome;
  }

  void record(size_t rule, const std::string& path) {
    Holding hold(lock_);
    // A single rule lists every file it matches; with several, only the first file found for each
    // rule is listed, so one file may appear once per rule.
    if (!matches_[rule] || rules_.size() == 1) account.matched.push_back(path);
    // std::vector<bool> packs its elements into shared words, so even writes for different rules
    // need the lock.
    matches_[rule] = true;
  }

  void count(Outcome outcome, const std::string& path) {
    Holding hold(lock_);
    switch (outcome) {
      case Outcome::Decided:
        ++account.checked;
        break;
      case Outcome::OtherKind:
        ++account.otherKind;
        break;
      case Outcome::Empty:
        ++account.empty;
        break;
      case Outcome::Unreadable:
        ++account.unreadable;
        break;
      case Outcome::Link:
        ++account.links;
        break;
      case Outcome::Special:
        ++account.special;
        break;
      case Outcome::Compared:
        account.comparedFiles.push_back(path);
        break;
    }
  }

  const std::vector<clean::CleanRule>& rules_;
  const signature::ClamAvReading* clamav_;
  std::vector<bool> matches_;
  // Copied before the workers start: they touch no run-wide state.
  std::vector<platform::FileIdentity> compared_;
  platform::WorkerLock lock_;
};

// "a, b, c and 2 more"
Text NameList(std::vector<Text> names) {
  std::sort(names.begin(), names.end());
  Text list;
  for (size_t n = 0; n < names.size() && n < NamesShown; ++n) list += cat(n == 0 ? "" : ", ", ShownName(names[n]));
  if (names.size() > NamesShown) list += cat(" and ", IntToText(static_cast<int32_t>(names.size() - NamesShown)), " more");
  return list;
}

// Capped at INT32_MAX, so that narrowing for IntToText cannot turn a huge count negative.
Text Count(int64_t count, const char* what) { return cat(IntToText(static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX))), what); }

void ReportAccount(const CleanSetAccount& account) {
  Text line = cat("Clean files: ", Count(account.checked, " checked, "), Count(static_cast<int64_t>(account.matched.size()), " matched"));
  if (!account.matched.empty()) line += cat(": ", NameList(account.matched));
  ShowLine(line);
  std::vector<Text> besides;
  if (!account.comparedFiles.empty()) {
    besides.push_back(cat(Count(static_cast<int64_t>(account.comparedFiles.size()), " compared file(s) skipped ("),
                          NameList(account.comparedFiles), ")"));
  }
  if (account.otherKind > 0) besides.push_back(Count(account.otherKind, " of another kind"));
  if (account.empty > 0) besides.push_back(Count(account.empty, " empty"));
  if (account.unreadable > 0) besides.push_back(Count(account.unreadable, " unreadable"));
  if (account.links > 0) besides.push_back(Count(account.links, " link(s) not followed"));
  if (account.special > 0) besides.push_back(Count(account.special, " device(s) or pipe(s) not opened"));
  if (besides.empty()) return;
  Text rest;
  for (const Text& part : besides) rest += cat(rest.empty() ? "" : ", ", part);
  IndentIn();
  ShowLine(cat("also: ", rest));
  IndentOut();
}

CleanObjections CheckSignatures(const signature::SignatureRun& run, const signature::ClamAvReading* clamav) {
  std::vector<clean::CleanRule> rules;
  rules.push_back(clean::RuleOfRun(run));
  CleanCheckRun check(rules, clamav);
  check.account.name = RunSettings().CleanSetName;
  check.account.clamavTried = clamav != nullptr;
  check.run(RunSettings().CleanSetName);
  EndIfInterrupted();
  // Stored only after the interruption test; from here account refers to the object in the run
  // state that CleanSetResult hands out.
  CleanSetAccount& account = cleanSet.get().account.emplace(std::move(check.account));
  // Workers finish in no fixed order, so sorting keeps the lists the same from run to run.
  std::sort(account.matched.begin(), account.matched.end());
  std::sort(account.clamavMatched.begin(), account.clamavMatched.end());
  std::sort(account.comparedFiles.begin(), account.comparedFiles.end());
  ReportAccount(account);
  CleanObjections objections;
  auto files = [](size_t count) { return count == 1 ? Text("1 clean file") : cat(IntToText(static_cast<int32_t>(count)), " clean files"); };
  if (!account.matched.empty()) {
    objections.yara.push_back(cat("it matches ", files(account.matched.size()), ": ", NameList(account.matched)));
  }
  if (!account.clamavMatched.empty()) {
    objections.clamav.push_back(cat("as ClamAV would read it (the program's approximation), it matches ",
                                    files(account.clamavMatched.size()), ": ", NameList(account.clamavMatched)));
  }
  return objections;
}

}  // namespace

void PrepareCleanSet() {
  if (!IsOn(idCLEAN)) return;
  const Text& name = RunSettings().CleanSetName;
  Text pattern;
  if (!platform::IsDirectoryName(platform::NativePath(name)) && !platform::IsDirectoryName(MaskFolder(name, pattern))) {
    AbortRun(cat("The clean set ", ShownName(name), " is no folder, and no mask in one."));
  }
  CleanSetState& state = cleanSet.get();
  for (uint8_t n = 1; n <= Files().Count; ++n) {
    platform::FileIdentity identity;
    if (FileRecord(n).isOpen() && platform::IdentityOf(FileRecord(n).stream, identity)) state.compared.push_back(identity);
  }
  SetCleanCheck(CheckSignatures);
}

const CleanSetAccount* CleanSetResult() {
  const std::optional<CleanSetAccount>& account = cleanSet.get().account;
  return account ? &*account : nullptr;
}

// Result n belongs to rules[n]. No ClamAV reading is passed and no account is stored, so
// CleanSetResult is unaffected.
std::vector<bool> CleanSetMatches(const std::vector<clean::CleanRule>& rules) {
  CleanCheckRun check(rules, nullptr);
  check.run(RunSettings().CleanSetName);
  EndIfInterrupted();
  return check.matches();
}
