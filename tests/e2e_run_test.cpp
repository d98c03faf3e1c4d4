// Whole runs of the binary: the skeleton of a run, its ends and exit codes.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace vnxtest {
namespace {

TEST(RunEnds, MissingFileNamedDirectlyIsFileNotFound) {
  TempDir dir;
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "missing.com"});
  std::string name = dir.path() + "/missing.com";  // as typed
  EXPECT_EQ(r.out, "IO error: File not found - " + name.substr(0, 67) + "\r\n");
  EXPECT_EQ(r.exitCode, 2);
}

TEST(RunEnds, BannerHasFourLinesFramedBySeparators) {
  TempDir dir;
  dir.write("A.COM", "\x90");
  RunResult r = RunIn(dir, {"/NOCFG", "/NOPAS", "A.COM"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.substr(0, SeparatorLine().size()), SeparatorLine());
  EXPECT_EQ(r.out.find(Line("\xC4\xC4\xC4 Varnoxel 3.49rmx ").substr(0, 20)), SeparatorLine().size());
}

}  // namespace
}  // namespace vnxtest
