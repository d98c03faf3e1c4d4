// Interrupted runs: SIGINT, SIGTERM and SIGHUP end a run at its next step, its
// temporaries removed and no include file put in place, and the JSON report is
// still written whole, with the exit code and the signal. A run that cannot
// reach that step (its standard output blocked) is still ended, without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/json_checks.h"

namespace fs = std::filesystem;

namespace vnxtest {
namespace {

// Zeros, sparse: every position agrees, and BIT mode lists each of its bits,
// which takes seconds; reading the files for their digests before comparing
// takes little time. (BIT mode writes no include file; the YARA rule is the
// written file that an interrupted run must not leave.)
constexpr uintmax_t BigSize = 4u << 20;

void WriteBigPair(const TempDir& dir) {
  for (const char* name : {"A.COM", "B.COM"}) {
    fs::path path = dir.path() + "/" + name;
    std::ofstream(path).close();
    fs::resize_file(path, BigSize);
  }
}

std::set<std::string> NamesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Polls until the condition holds; false when it never does (a minute, for
// the sanitized build).
bool Await(const std::function<bool()>& condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A descriptor for /dev/null or a file, closed with the object.
class Descriptor {
 public:
  Descriptor(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

TEST(InterruptedRun, EndsAtItsNextStepAndStillWritesTheJsonReport) {
  struct Case {
    int signal;
    const char* name;
    bool toStdout;  // /JSON-, the report to an OUT file
  };
  const Case cases[] = {
      {SIGINT, "SIGINT", false},
      {SIGTERM, "SIGTERM", false},
      {SIGHUP, "SIGHUP", false},
      {SIGINT, "SIGINT", true},
  };
  std::vector<std::string> reports;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.toStdout ? " with /JSON-" : ""));
    TempDir dir, streams;
    WriteBigPair(dir);
    std::string outPath = streams.path() + "/out", listingPath = outPath;
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/BIT", "/YARAr.yar"};
    if (c.toStdout) {
      listingPath = streams.path() + "/report.txt";
      args.insert(args.end(), {"/JSON-", "/OUT" + listingPath});
    } else {
      args.push_back("/JSONr.json");
    }
    args.insert(args.end(), {"A.COM", "B.COM"});
    Descriptor in("/dev/null", O_RDONLY), out(outPath, O_WRONLY | O_CREAT | O_TRUNC);
    int pid = StartIn(dir, args, in.get(), out.get());
    // Busy comparing: the listing is under way.
    EXPECT_TRUE(Await([&] {
      std::error_code missing;
      return fs::file_size(listingPath, missing) > 0 && !missing;
    }));
    kill(pid, c.signal);
    EXPECT_EQ(WaitForExit(pid, 60), 128 + c.signal);

    std::set<std::string> left = {"A.COM", "B.COM"};
    if (!c.toStdout) left.insert("r.json");
    EXPECT_EQ(NamesIn(dir.path()), left);  // no temporary, no rule file
    EXPECT_EQ(fs::file_size(dir.path() + "/A.COM"), BigSize);
    std::string text = ReadWhole(c.toStdout ? outPath : dir.path() + "/r.json");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    reports.push_back(text);
    Json report = Json::parse(text);
    EXPECT_EQ(report["exit_code"], 128 + c.signal);
    EXPECT_EQ(report["interrupted"], c.name);
    EXPECT_EQ(report["files"].size(), 2u);
    // Cut short within the comparison, and no rule file settled.
    const Json& comparison = report["comparison"];
    ASSERT_FALSE(comparison.is_null());
    EXPECT_GT(comparison["compared"], 0);
    EXPECT_LT(comparison["compared"], BigSize);
    EXPECT_EQ(report["written_files"], Json::array());
  }
  EXPECT_EQ(SchemaProblems(reports), "");
}

// The help waits for input: the interrupt cuts that read.
TEST(InterruptedRun, AtTheHelpsPrompt) {
  TempDir dir, streams;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Descriptor readEnd(fds[0]), writeEnd(fds[1]);  // nothing is ever typed
  std::string outPath = streams.path() + "/out";
  Descriptor out(outPath, O_WRONLY | O_CREAT | O_TRUNC);
  int pid = StartIn(dir, {"/NOCFG", "/NOHEAD", "/JSONr.json"}, readEnd.get(), out.get());
  EXPECT_TRUE(Await([&] { return ReadWhole(outPath).find("Your selection: ") != std::string::npos; }));
  kill(pid, SIGINT);
  EXPECT_EQ(WaitForExit(pid, 60), 130);
  EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{"r.json"});
  std::string text = ReadWhole(dir.path() + "/r.json");
  Json report = Json::parse(text);
  EXPECT_EQ(report["exit_code"], 130);
  EXPECT_EQ(report["interrupted"], "SIGINT");
  EXPECT_EQ(report["messages"].back(), "(1) options \xE2\x94\x82 (2) macros \xE2\x94\x82 (3) to file \xE2\x94\x82 (rest) exit");
  EXPECT_EQ(SchemaProblems({text}), "");
}

// Standard output is a pipe nobody reads: the run blocks writing the listing
// and never reaches its next step. A second signal ends it at once; without
// one the grace after the first runs out. Either way every temporary goes,
// and no file is written.
TEST(InterruptedRun, ThatCannotReachItsNextStepStillEnds) {
  struct Case {
    const char* name;
    std::vector<int> signals;
    int exitCode;
  };
  const Case cases[] = {
      {"a second signal", {SIGINT, SIGTERM}, 128 + SIGTERM},
      {"the first alone", {SIGINT}, 128 + SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBigPair(dir);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Descriptor readEnd(fds[0]), writeEnd(fds[1]), in("/dev/null", O_RDONLY);
    int pid = StartIn(dir, {"/NOCFG", "/BIT", "/JSONr.json", "A.COM", "B.COM"}, in.get(), writeEnd.get());
    int capacity = fcntl(readEnd.get(), F_GETPIPE_SZ);
    auto pipeFull = [&] {
      int held = 0;
      return ioctl(readEnd.get(), FIONREAD, &held) == 0 && held >= capacity;
    };
    EXPECT_TRUE(Await([&] { return TemporaryCount(dir.path()) == 1 && pipeFull(); }));  // the JSON file's
    for (int signal : c.signals) {
      kill(pid, signal);
      // Apart, so that the second is no repeat of the first.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    EXPECT_EQ(WaitForExit(pid, 60), c.exitCode);
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"A.COM", "B.COM"}));
  }
}

}  // namespace
}  // namespace vnxtest
