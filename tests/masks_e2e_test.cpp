// Whole runs around the file masks: which files a mask opens, under which
// Name and in which order, the messages of a search, and the failures of a
// file named directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace vnxtest {
namespace {

using Prepare = std::function<void(const TempDir&)>;

// Opening a FIFO for reading normally waits until a writer appears, so a run that tried it would
// hang. ASSERT_EQ leaves only this helper on failure; the calling test goes on.
void Fifo(const TempDir& dir, const std::string& name) {
  ASSERT_EQ(mkfifo((dir.path() + "/" + name).c_str(), 0600), 0);
}

// The target is stored as given and need not exist. A relative one is looked up from the directory
// of the link.
void Link(const TempDir& dir, const std::string& target, const std::string& name) {
  ASSERT_EQ(symlink(target.c_str(), (dir.path() + "/" + name).c_str()), 0);
}

// The part of the output from the first line that begins with `from` up to the line `to`.
std::string Between(const std::string& out, const std::string& from, const std::string& to) {
  size_t start = out.find(" \xFE " + from);
  size_t end = out.find(Line(to), start);
  // If either mark is missing, the whole output is returned behind a placeholder, so the
  // comparison fails and shows what the run wrote. Otherwise the `to` line itself is left out.
  if (start == std::string::npos || end == std::string::npos) return "<not found in>\n" + out;
  return out.substr(start, end - start);
}

struct OpenCase {
  const char* label;
  Prepare prepare;
  std::vector<std::string> masks;
  std::vector<std::string> names;  // relative to the directory
};

TEST(MaskExpansion, OpensTheMatchingPlainFilesInDirectoryOrder) {
  const std::string code = "\x90\x90";
  const OpenCase cases[] = {
      {"wildcards ignore case",
       [&](const TempDir& d) {
         // Written in the opposite of the expected order, so creation order cannot pass. Plain
         // byte order would also put "A2.COM" before "a1.com"; the expected order compares the
         // names without regard to case.
         d.write("A2.COM", code);
         d.write("a1.com", code);
         d.write("b.com", code);
         d.write("a1.exe", code);
       },
       {"a*.com"},
       {"a1.com", "A2.COM"}},
      {"both separators, directory found ignoring case",
       [&](const TempDir& d) {
         d.write("Sub/y.com", code);
         d.write("Sub/X.COM", code);
       },
       {"sub/*.com", "sub\\*.com"},
       {"sub/X.COM", "sub/y.com", "sub/X.COM", "sub/y.com"}},
      {"a mask without a dot ends in .*",
       [&](const TempDir& d) {
         // The mask becomes "prog.*", which also matches a name without a dot but not
         // "program.exe".
         d.write("prog", code);
         d.write("PROG.EXE", code);
         d.write("program.exe", code);
       },
       {"prog"},
       {"prog", "PROG.EXE"}},
      {"a colon is part of the name; a one-letter directory",
       [&](const TempDir& d) {
         d.write("x.com", code);
         d.write("c:x.com", code);
         d.write("a/y.com", code);
       },
       {"c:*.com", "A\\*.com"},
       {"c:x.com", "A/y.com"}},
      {"wildcards in a directory part are plain characters",
       [&](const TempDir& d) {
         // Were the "*" in the directory part a wildcard, ab/y.com would be found as well.
         d.write("a*/x.com", code);
         d.write("ab/y.com", code);
       },
       {"a*\\*.com"},
       {"a*/x.com"}},
      {"named without wildcards: the Name as typed, the file found ignoring case",
       [&](const TempDir& d) {
         d.write("a.com", code);
         d.write("Sub/b.Com", code);
       },
       {"a.com", "sub\\B.COM"},
       {"a.com", "sub/B.COM"}},
      {"a file matched twice is opened twice",
       [&](const TempDir& d) { d.write("a.com", code); },
       {"*.com", "A.COM"},
       {"a.com", "A.COM"}},
      {"only regular files that do not begin with a dot",
       [&](const TempDir& d) {
         d.mkdir("d.com");
         d.write(".h.com", code);
         // Does not match "*.com" itself; it is here as the target of l.com, the one link that
         // leads to a regular file and so the one name expected.
         d.write("real.bin", code);
         Fifo(d, "f.com");
         Link(d, "nowhere", "n.com");
         Link(d, "/dev/null", "z.com");
         Link(d, "real.bin", "l.com");
       },
       {"*.com"},
       {"l.com"}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.prepare(dir);
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/EXT", "/NOPAS"};
    args.insert(args.end(), c.masks.begin(), c.masks.end());
    RunResult r = RunIn(dir, args, "", 10);
    std::vector<std::string> expected;
    for (const std::string& name : c.names) expected.push_back(dir.path() + "/" + name);
    // The vectors are compared element by element, so order and repeated names count, not just
    // which files were opened.
    EXPECT_EQ(OpenedNames(r.out), expected) << r.out;
    EXPECT_EQ(r.exitCode, 0);
  }
}

TEST(MaskExpansion, SearchReportsRefusedEntriesWithTheDirectoryAsTyped) {
  struct Case {
    const char* label;
    Prepare prepare;
    std::vector<std::string> args;
    std::string expected;  // "$" stands for the current directory
    // The runs all pass /HELP. If a file is admitted, the help follows the search and the exit
    // code is 1; if none is, the run aborts with 149. The flag picks both the line where the
    // compared part stops and the code.
    bool admits = false;   // then the help ends the run
  };
  TempDir outside;
  const Case cases[] = {
      {"size limits, both bounds included",
       [](const TempDir& d) {
         // The empty file gets its own message instead of the size one. 100 and 200 bytes lie
         // exactly on the limits and produce no line, just like 150; 99 and 201 are one byte
         // outside.
         d.write("e.bin", "");
         d.write("s099.bin", std::string(99, 'x'));
         d.write("s100.bin", std::string(100, 'x'));
         d.write("s150.bin", std::string(150, 'x'));
         d.write("s200.bin", std::string(200, 'x'));
         d.write("s201.bin", std::string(201, 'x'));
       },
       {"/MIN100", "/MAX200", "*.bin"},
       Line("Scanning for \"*.bin\"") + Line("Cannot analyze the file e.bin because it is empty (0 bytes)") +
           Line("s099.bin does not fit filesize limitations (99 bytes)") +
           Line("s201.bin does not fit filesize limitations (201 bytes)") + SeparatorLine(),
       true},
      {"one-letter directory stays as typed; a colon is part of the name",
       [](const TempDir& d) {
         d.write("a/e.com", "");
         d.write("c:e.com", "");
         // Matches neither mask. It would be reported if "c:" were taken as a drive and dropped
         // from the mask.
         d.write("e.com", "");
       },
       {"a\\*.com", "c:*.com"},
       Line("Scanning for \"a\\*.com\"") + Line("Cannot analyze the file a\\e.com because it is empty (0 bytes)") +
           SeparatorLine() + Line("Scanning for \"c:*.com\"") +
           Line("Cannot analyze the file c:e.com because it is empty (0 bytes)") + SeparatorLine()},
      {"a longer directory is completed",
       [](const TempDir& d) { d.write("sub/e.com", ""); },
       {"sub\\*.com"},
       Line("Scanning for \"sub\\*.com\"") + Line("Cannot analyze the file $/sub/e.com because it is empty (0 bytes)") +
           SeparatorLine()},
      {"a file past 2 GB does not fit, with its real size",
       [&](const TempDir& d) {
         // sparse, and outside the directory so that the harness does not read it back
         outside.write("big", "");
         // 2147483648 is one more than a signed 32-bit number can hold, so the message shows the
         // right size only if it is kept in a wider type.
         std::filesystem::resize_file(outside.path() + "/big", 2147483648ull);
         Link(d, outside.path() + "/big", "big.bin");
       },
       {"*.bin"},
       Line("Scanning for \"*.bin\"") + Line("big.bin does not fit filesize limitations (2147483648 bytes)") +
           SeparatorLine()},
      {"a directory that does not exist finds nothing",
       [](const TempDir&) {},
       {"nodir\\*.com"},
       Line("Scanning for \"nodir\\*.com\"") + SeparatorLine()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.prepare(dir);
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/EXT", "/HELP"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunIn(dir, args);
    std::string expected = c.expected;
    // The search goes on one character after the start of the inserted path, so the path of the
    // temporary directory must not contain a "$" itself.
    for (size_t at = expected.find('$'); at != std::string::npos; at = expected.find('$', at + 1)) {
      expected.replace(at, 1, dir.path());
    }
    EXPECT_EQ(Between(r.out, "Scanning for",
                      c.admits ? "Interactive Varnoxel help system:" : "Filemask(s) matched no files."),
              expected);
    EXPECT_EQ(r.exitCode, c.admits ? 1 : 149);
  }
}

// A mask without wildcards is opened directly, so a failure gives an I/O error and not a search
// message. A missing file gives 2 and a missing directory 3, while the FIFO, the device and the
// directory give 5. /dev/zero has no end, so reading it through would never finish.
TEST(MaskExpansion, FileNamedDirectlyFailsWithItsIOCodeWithoutBlocking) {
  struct Case {
    const char* label;
    Prepare prepare;
    const char* mask;
    const char* name;  // relative to the directory
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"FIFO", [](const TempDir& d) { Fifo(d, "fifo.com"); }, "fifo.com", "fifo.com", 5, "File access denied"},
      {"device", [](const TempDir& d) { Link(d, "/dev/zero", "zero.com"); }, "zero.com", "zero.com", 5,
       "File access denied"},
      {"directory", [](const TempDir& d) { d.mkdir("dir.com"); }, "dir.com", "dir.com", 5, "File access denied"},
      {"missing file", [](const TempDir&) {}, "none.com", "none.com", 2, "File not found"},
      {"missing file in a directory found ignoring case", [](const TempDir& d) { d.mkdir("Sub"); }, "sub/none.com",
       "sub/none.com", 2, "File not found"},
      {"missing directory", [](const TempDir&) {}, "nodir\\a.com", "nodir/a.com", 3, "Path not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.prepare(dir);
    RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", c.mask}, "", 10);
    // The line is the complete output, with no abort line after it. The name keeps the typed case,
    // has "/" as separator and is cut to 67 characters, which matters when the temporary path is
    // long.
    EXPECT_EQ(r.out, "IO error: " + std::string(c.text) + " - " + (dir.path() + "/" + c.name).substr(0, 67) + "\r\n");
    EXPECT_EQ(r.exitCode, c.code);
  }
}

// A file left out silently would make a signature never checked against it:
// more than ten are refused before any file is opened (the missing one too).
TEST(MaskExpansion, MoreThanTenFilesAreRefused) {
  struct Case {
    const char* name;
    int files;
    std::vector<std::string> masks;
    std::string out;
    int exitCode;
  };
  // EMPTY.COM is present in every case and matches "*.com", yet ten files plus it still pass. The
  // missing file does count: 12 found and 1 named outright make 13.
  const Case cases[] = {
      {"ten by a search", 10, {"/HELP", "*.com"}, "", 1},
      {"eleven by a search", 11, {"*.com"}, AbortLines("The masks name 11 files; at most 10 can be compared."), 149},
      {"twelve, and one named outright that is missing", 12, {"*.com", "missing.com"},
       AbortLines("The masks name 13 files; at most 10 can be compared."), 149},
      {"empty files are not counted", 10, {"/HELP", "*.com", "E*.COM"}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (int i = 1; i <= c.files; ++i) {
      std::string name = "F";  // built in steps: GCC 12 warns wrongly on "F" + ... + ".COM"
      name += std::to_string(100 + i);
      name += ".COM";
      dir.write(name, "\x90");
    }
    dir.write("EMPTY.COM", "");
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD"};
    args.insert(args.end(), c.masks.begin(), c.masks.end());
    RunResult r = RunIn(dir, args, "x\n");
    // The runs that pass the limit end in the help, whose text is not compared here; for them only
    // the exit code is checked.
    if (c.exitCode == 149) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

TEST(MaskExpansion, TheLargestNumberOfMasksEndsTheRun) {
  TempDir dir;
  // The command line consists of masks alone, without /NOHEAD, so other output may come before the
  // message and only the end is compared.
  std::vector<std::string> masks(255, "x*.com");
  RunResult r = RunIn(dir, masks, "", 20);
  // Has to stop the test: with a shorter output the subtraction below would wrap around, and
  // substr would throw.
  ASSERT_GE(r.out.size(), AbortLines("Filemask(s) matched no files.").size());
  EXPECT_EQ(r.out.substr(r.out.size() - AbortLines("Filemask(s) matched no files.").size()),
            AbortLines("Filemask(s) matched no files."));
  EXPECT_EQ(r.exitCode, 149);
}

}  // namespace
}  // namespace vnxtest
