// The files a run writes: a name that is a device, a named pipe or a
// directory; long names; a full file system; and the runs that did not do what
// was asked, which never end with 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"

namespace vnxtest {
namespace {

// Two programs whose agreeing bytes come in runs, as every signature file needs.
const char* const AFile = "\xB8\x01\x4C\xCD\x21\x90";
const char* const BFile = "\xB8\x02\x4C\xCD\x21\x91";
const std::string PairListing =
    "    0 (00000000) 184 B8h \xB8\r\n    2 (00000002)  76 4Ch L\r\n    3 (00000003) 205 CDh \xCD\r\n"
    "    4 (00000004)  33 21h !\r\n";

void WritePair(const TempDir& dir) {
  dir.write("A.COM", AFile);
  dir.write("B.COM", BFile);
}

// The pair's rule has fewer fixed bytes than the default floor: no floor here.
std::vector<std::string> Args(std::vector<std::string> extra) {
  std::vector<std::string> args = {"/NOHEAD", "/NOCFG", "/NODIS", "/FIXED0"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("A.COM");
  args.push_back("B.COM");
  return args;
}

bool IsKind(const std::string& path, mode_t kind) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// The option that names each written file, and what it holds of the pair.
struct WrittenKind {
  std::vector<std::string> options;  // the name follows the last one
  const char* holds;                 // a piece of what the file holds
};
const WrittenKind Written[] = {
    {{"/NAME"}, "$B8, $00, $4C, $CD"},
    {{"/NOPAS", "/YARA"}, "rule "},
    {{"/NOPAS", "/CLAM"}, "b8??4ccd21"},
};

std::vector<std::string> Naming(const WrittenKind& kind, const std::string& name) {
  std::vector<std::string> options = kind.options;
  options.back() += name;
  return options;
}

// Whether the text holds the piece, ignoring case (a hexadecimal body may be in either).
bool Holds(std::string text, const std::string& piece) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string lower = piece;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find(lower) != std::string::npos;
}

// Nothing but the compared files: no temporary left, no file in place of the name.
bool OnlyThePair(const RunResult& r) { return r.files.size() == 2 && r.files.count("A.COM") && r.files.count("B.COM"); }

// A character device is written as it is and stays a device; the run ends as usual.
TEST(WrittenFiles, ACharacterDeviceIsWrittenNeverReplaced) {
  for (const WrittenKind& kind : Written) {
    SCOPED_TRACE(kind.holds);
    TempDir dir;
    WritePair(dir);
    std::string node = dir.path() + "/null";
    // The same device as /dev/null, under a name of the test's own.
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
    RunResult r = RunIn(dir, Args(Naming(kind, "null")));
    EXPECT_EQ(r.out.rfind(PairListing, 0), 0u);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(IsKind(node, S_IFCHR));
    EXPECT_TRUE(OnlyThePair(r));
  }
}

// A named pipe is written as it is: its reader gets the bytes, and it stays a pipe.
TEST(WrittenFiles, ANamedPipeIsWrittenForItsReader) {
  for (const WrittenKind& kind : Written) {
    SCOPED_TRACE(kind.holds);
    TempDir dir;
    WritePair(dir);
    std::string pipe = dir.path() + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    std::string received;
    std::thread reader([&] {
      // Blocks until a writer opens the pipe; the open counts as a reader at once.
      int fd = open(pipe.c_str(), O_RDONLY);
      if (fd < 0) return;
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
      close(fd);
    });
    // Give the reader time to wait in open before the run looks for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RunResult r = RunIn(dir, Args(Naming(kind, "pipe")));
    // Should the run never have opened the pipe, this open lets the reader go.
    int release = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    reader.join();
    EXPECT_EQ(r.out.rfind(PairListing, 0), 0u);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(IsKind(pipe, S_IFIFO));
    EXPECT_TRUE(Holds(received, kind.holds)) << received;
    EXPECT_TRUE(OnlyThePair(r));
  }
}

// A directory is refused before anything is compared, with access denied.
TEST(WrittenFiles, ADirectoryIsRefusedBeforeTheListing) {
  for (const WrittenKind& kind : Written) {
    SCOPED_TRACE(kind.holds);
    TempDir dir;
    WritePair(dir);
    dir.mkdir("sub");
    std::vector<std::string> options = Naming(kind, "sub");
    options.push_back("/OVER");
    RunResult r = RunIn(dir, Args(options));
    EXPECT_EQ(r.out, "IO error: File access denied - sub\r\n");
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/sub"));
  }
}

// The temporary's name is short: a name as long as the file system takes works.
TEST(WrittenFiles, ANameOfMaximalLengthIsWritten) {
  for (const WrittenKind& kind : Written) {
    SCOPED_TRACE(kind.holds);
    TempDir dir;
    WritePair(dir);
    std::string name = std::string(250, 'n') + ".out";
    RunResult r = RunIn(dir, Args(Naming(kind, name)));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Holds(r.files[name], kind.holds));
    EXPECT_EQ(r.files.size(), 3u);
  }
}

// A file system without room: the comparison still runs, the old include file
// keeps its bytes, and the run ends with 101 naming the file.
TEST(WrittenFiles, AFullFileSystemFailsTheRun) {
  TempDir dir;
  WritePair(dir);
  std::string full = dir.path() + "/full";
  dir.mkdir("full");
  if (std::system(("mount -t tmpfs -o size=16k tmpfs '" + full + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  dir.write("full/keep.inc", "old");
  // Fill what is left.
  std::system(("dd if=/dev/zero of='" + full + "/fill' bs=1k count=64 2>/dev/null").c_str());
  RunResult r = RunIn(dir, Args({"/OVER", "/NAMEfull/keep.inc"}));
  std::string keep = FilesBelow(full)["keep.inc"];
  std::system(("umount '" + full + "'").c_str());
  EXPECT_EQ(r.out, PairListing + " \xFE No space for writing the Pascal file full/keep.inc\r\n");
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(keep, "old");
}

// On Linux a path from the root whose first directory is missing is no switch
// by accident; an option that takes a value may still hold one.
TEST(WrittenFiles, ARootPathIsNeverASwitchByAccident) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  };
  const Case cases[] = {
      {"NONE", {"/nonexistent/a.exe"}, "No such directory: /nonexistent", 149},
      {"EXT", {"/extra/a.exe"}, "No such directory: /extra", 149},
      {"BIN", {"/bin2/x.exe"}, "No such directory: /bin2", 149},
      {"unknown", {"/foo/x.exe"}, "No such directory: /foo", 149},
      {"OUT takes a value", {"/NOPAS", "/OUT/dev/null"}, "", 0},
      {"NAME takes a value", {"/NAME/dev/null"}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WritePair(dir);
    RunResult r = RunIn(dir, Args(c.args));
    if (c.exitCode != 0) {
      EXPECT_EQ(r.out, " \xFE " + c.out + "\r\n \xFE Aborting Varnoxel\r\n");
    } else if (c.args.back() == "/NAME/dev/null") {
      EXPECT_EQ(r.out, PairListing);
    } else {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.files.count("_outexe.inc"), 0u);
  }
}

// A rule file is output: a run that asks only for one has work to do, and
// PASLEN sets its length without the include file.
TEST(WrittenFiles, RuleFilesAreOutputOfTheirOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    bool ruleWritten;
  };
  const Case cases[] = {
      {"only a rule", {"/NOPAS", "/NOCON", "/YARAx.yar"}, 0, true},
      {"a rule's length", {"/NOPAS", "/PASLEN3", "/YARAx.yar"}, 0, true},
      {"nothing to write", {"/NOPAS", "/NOCON"}, 149, false},
      {"a length of nothing", {"/NOPAS", "/PASLEN2"}, 149, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WritePair(dir);
    RunResult r = RunIn(dir, Args(c.args), "");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(r.files.count("x.yar") + r.files.count("x.ndb"), c.ruleWritten ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vnxtest
