// Several runs in one process (as the fuzz targets make them): each run starts
// from the state of a fresh process, whatever way the run before it ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/run.h"
#include "support/e2e.h"

namespace vnxtest {
namespace {

struct InProcess {
  int exitCode = -1;
  std::string out;
};

// One run in this process, in the directory, with standard output in a file.
InProcess RunHere(const TempDir& dir, const std::vector<std::string>& args) {
  TempDir streams;
  std::string outPath = streams.path() + "/out";
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  dup2(out, STDOUT_FILENO);
  close(out);
  InProcess result;
  result.exitCode = RunVarnoxel(args);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::filesystem::current_path(cwd);
  std::ifstream in(outPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  result.out = text.str();
  return result;
}

TEST(InProcessRuns, DifferenceLinesOfARunEndedByAFailedWriteDoNotReachTheNextRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  // Every position differs: more difference lines than the batch holds.
  dir.write("A.COM", std::string(4096, 'a'));
  dir.write("B.COM", std::string(4096, 'b'));
  dir.write("C.COM", "x");
  dir.write("D.COM", "y");
  InProcess failed = RunHere(dir, {"/NOCFG", "/NOHEAD", "/DIFF", "/OUT/dev/full", "A.COM", "B.COM"});
  EXPECT_EQ(failed.exitCode, 101);
  std::vector<std::string> next = {"/NOCFG", "/NOHEAD", "/DIFF", "C.COM", "D.COM"};
  InProcess second = RunHere(dir, next);
  RunResult fresh = RunIn(dir, next);
  EXPECT_EQ(second.exitCode, fresh.exitCode);
  EXPECT_EQ(second.out, fresh.out);
}

}  // namespace
}  // namespace vnxtest
