// The pure pieces of the mask expansion and the directory search: splitting a
// mask, completing a directory, wildcard matching, the search order and the
// case-insensitive lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/masks.h"
#include "platform/platform.h"
#include "support/e2e.h"

namespace {

// Runs a test with the process's current directory in a fresh temporary
// directory (or the root), and goes back afterwards.
class InDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }

  std::string cwd() const { return dir_.path(); }

  vnxtest::TempDir dir_;

 private:
  std::filesystem::path old_;
};

struct SplitCase {
  const char* mask;
  const char* directory;  // "$/" stands for the current directory and "/"
  const char* file;
};

std::string WithCwd(const std::string& text, const std::string& cwd) {
  return text.rfind("$/", 0) == 0 ? cwd + text.substr(1) : text;
}

using SplitMaskTest = InDirectory;

TEST_F(SplitMaskTest, SplitsAtTheLastSeparatorAndTheDrive) {
  const SplitCase cases[] = {
      {"*.EXE", "", "*.EXE"},
      {"PROG.*", "", "PROG.*"},
      // a colon is an ordinary character of a name here: no drives
      {"D:*.EXE", "", "D:*.EXE"},
      {"\\TOOLS\\*.COM", "\\TOOLS\\", "*.COM"},
      {"SUB\\*.COM", "$/SUB/", "*.COM"},
      {"SUB/*.COM", "$/SUB/", "*.COM"},
      {"SUB\\X/Y\\A.COM", "$/SUB/X/Y/", "A.COM"},
      // a one-letter directory stays as typed; it is completed only where it is opened
      {"A\\*.COM", "A\\", "*.COM"},
      {"A/*.COM", "A/", "*.COM"},
      {"C:\\TOOLS\\X*", "$/C:/TOOLS/", "X*.*"},
      {"D:SUB\\A.COM", "$/D:SUB/", "A.COM"},
      {"SUB\\D:X.COM", "$/SUB/", "D:X.COM"},
      {"SUB\\", "$/SUB/", "*.*"},
      {"SUB.D\\*", "$/SUB.D/", "*.*"},
      {"*", "", "*.*"},
      {"*X.", "", "*X."},
      {"", "", "*.*"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.mask);
    std::string directory, file;
    SplitMask(c.mask, directory, file);
    EXPECT_EQ(directory, WithCwd(c.directory, cwd()));
    EXPECT_EQ(file, c.file);
  }
}

using ExpandDirTest = InDirectory;

TEST_F(ExpandDirTest, CompletesToAnAbsoluteSlashSeparatedDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "$/"},
      {"A\\", "$/A/"},
      {"SUB\\X", "$/SUB/X/"},
      {"SUB/X/", "$/SUB/X/"},
      {"C:\\TOOLS", "$/C:/TOOLS/"},
      {"c:/TOOLS/", "$/c:/TOOLS/"},
      {"D:SUB\\", "$/D:SUB/"},
      {"D:", "$/D:/"},
      {"\\TOOLS\\", "/TOOLS/"},
      {"\\", "/"},
      // completed already: kept, a "\" in it is part of a name
      {"/done/a\\b", "/done/a\\b/"},
  };
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(ExpandDir(typed), WithCwd(expected, cwd()));
  }
}

TEST_F(ExpandDirTest, RootAsCurrentDirectoryGivesNoDoubleSlash) {
  std::filesystem::current_path("/");
  EXPECT_EQ(ExpandDir(""), "/");
  EXPECT_EQ(ExpandDir("SUB\\"), "/SUB/");
  EXPECT_EQ(ExpandDir("D:X"), "/D:X/");
}

TEST(WildcardMatch, MatchesAsTheOriginalPlatform) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.COM", "a1.com", true},
      {"*.COM", "A2.COM", true},
      {"*.COM", "A.COMX", false},
      {"A*.COM", "B.COM", false},
      {"*", "x.y.z", true},
      {"*.EXE", "A.EXE.BAK", false},
      {"*.*", "NODOT", true},
      {"PROG.*", "PROG", true},
      {"PROG.*", "prog.exe", true},
      {"PROG.*", "PROGRAM", false},
      {"A?.COM", "A1.COM", true},
      {"A?.COM", "A.COM", false},
      {"A?.COM", "A12.COM", false},
      {"A*B*C", "AxBxBxC", true},
      {"A*B*C", "AxBxCx", false},
      {"*.C?M", "X.COM", true},
      {".*", "NODOT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.matches);
  }
}

TEST(DirectoryOrder, SortsByUpperCasedBytesThenByOwnBytes) {
  std::vector<std::string> names = {"b.com", "_X", "a10.com", "a1.com", "A1.COM", "A2.COM", "a1", "\xE9.com"};
  std::sort(names.begin(), names.end(), platform::DirectoryOrder);
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "A1.COM", "a1.com", "a10.com", "A2.COM", "b.com", "_X",
                                             "\xE9.com"}));
}

using ResolveTest = InDirectory;

TEST_F(ResolveTest, EachComponentFindsItsEntryIgnoringCase) {
  dir_.write("sub/Dir/a.com", "x");
  dir_.write("two/x.com", "1");
  dir_.write("two/X.COM", "2");
  dir_.write("two/X.com", "3");
  ASSERT_EQ(symlink("nowhere", (cwd() + "/two/l.com").c_str()), 0);
  dir_.write("two/L.COM", "4");
  const std::pair<std::string, std::string> cases[] = {
      {"SUB/DIR/A.COM", "sub/Dir/a.com"},
      {cwd() + "/SUB/dir/A.com", cwd() + "/sub/Dir/a.com"},
      {"SUB/DIR/", "sub/Dir/"},
      // an exact entry wins, even a dangling link; otherwise the first in directory order
      {"TWO/x.com", "two/x.com"},
      {"TWO/X.com", "two/X.com"},
      {"TWO/x.Com", "two/X.COM"},
      {"TWO/l.com", "two/l.com"},
      // what matches nothing stays as given, and so does everything below it
      {"SUB/NONE/A.COM", "sub/NONE/A.COM"},
      {"./SUB/../TWO/X.COM", "./sub/../two/X.COM"},
  };
  for (const auto& [given, resolved] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(platform::ResolveIgnoringCase(given), resolved);
  }
}

TEST_F(ResolveTest, SearchFindsEveryKindInOrderAndMarksThePlainFiles) {
  dir_.write("b.com", "bb");
  dir_.write("A.COM", "a");
  dir_.write(".hidden.com", "h");
  dir_.write("real.bin", "12345");
  dir_.mkdir("d.com");
  ASSERT_EQ(mkfifo((cwd() + "/f.com").c_str(), 0600), 0);
  ASSERT_EQ(symlink("real.bin", (cwd() + "/l.com").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (cwd() + "/n.com").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (cwd() + "/z.com").c_str()), 0);

  std::vector<std::string> names, plain;
  // The current directory typed from the root with a backslash.
  std::string typed = cwd();
  typed[0] = '\\';
  for (const platform::DirEntry& entry : platform::SearchDirectory(ExpandDir(typed), "*.COM")) {
    names.push_back(entry.name);
    if (IsPlainFile(entry)) plain.push_back(entry.name + ":" + std::to_string(entry.size));
  }
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.com", "A.COM", "b.com", "d.com", "f.com", "l.com", "n.com",
                                             "z.com"}));
  // a link to a regular file has that file's size
  EXPECT_EQ(plain, (std::vector<std::string>{"A.COM:1", "b.com:2", "l.com:5"}));
  EXPECT_TRUE(platform::SearchDirectory(cwd() + "/missing/", "*.*").empty());
}

}  // namespace
