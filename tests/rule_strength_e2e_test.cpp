// How much a rule proves: every written rule states its fixed bytes, its
// partly tested bytes and its span; a rule under the floor of fixed bytes is
// not written, and the run says so with exit 65.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace vnxtest {
namespace {

// COM files that agree in their first `agreeing` bytes and differ after them.
std::string Agreeing(size_t agreeing, char last) {
  std::string bytes;
  for (size_t i = 0; i < agreeing; ++i) bytes += static_cast<char>(0x40 + i);
  return bytes + last;
}

const std::string Hint =
    "the files may share more code behind a jump or call at the start: a macro (/MACRO?) may lead there; /FIXED0 "
    "writes the rule anyway";

std::string TooWeak(const std::string& what, const std::string& name, int fixed, int floor) {
  return Line("No " + what + " written to " + name + ":") +
         Line("Rule too weak: " + std::to_string(fixed) + " fixed bytes, at least " + std::to_string(floor) +
                  " required",
              1) +
         Line(Hint, 1);
}

TEST(RuleStrength, ARuleUnderTheFloorIsNotWrittenAndTheRunFails) {
  struct Case {
    const char* label;
    size_t agreeing;
    std::vector<std::string> options;
    std::string report;  // what follows the listing; empty: the rule is written
    int exitCode;
  };
  const Case cases[] = {
      {"two fixed bytes, YARA", 2, {"/YARAr.yar"}, TooWeak("YARA rule", "r.yar", 2, 8), 65},
      {"five fixed bytes, ClamAV", 5, {"/CLAMr.ndb"}, TooWeak("ClamAV signature", "r.ndb", 5, 8), 65},
      {"a floor of the user's", 5, {"/FIXED6", "/YARAr.yar"}, TooWeak("YARA rule", "r.yar", 5, 6), 65},
      {"no floor", 2, {"/FIXED0", "/YARAr.yar"},
       Line("YARA rule written to r.yar: 2 fixed byte(s), 0 partly tested, over 2 position(s) from 0, exact"), 0},
      {"exactly the floor", 8, {"/YARAr.yar"},
       Line("YARA rule written to r.yar: 8 fixed byte(s), 0 partly tested, over 8 position(s) from 0, exact"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("A.COM", Agreeing(c.agreeing, '\x01'));
    dir.write("B.COM", Agreeing(c.agreeing, '\x02'));
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/NODIS", "/NOPAS"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"A.COM", "B.COM"});
    RunResult r = RunIn(dir, args);
    ASSERT_GE(r.out.size(), c.report.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.report.size()), c.report);
    EXPECT_EQ(r.exitCode, c.exitCode);
    bool written = r.files.count("r.yar") + r.files.count("r.ndb") == 1;
    EXPECT_EQ(written, c.exitCode == 0);
  }
}

// The include file keeps its own rules: no floor. The JSON report counts the
// fixed bytes of the rule it did not write.
TEST(RuleStrength, TheIncludeFileHasNoFloor) {
  TempDir dir;
  dir.write("A.COM", Agreeing(2, '\x01'));
  dir.write("B.COM", Agreeing(2, '\x02'));
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NODIS", "/YARAr.yar", "/JSONr.json", "A.COM", "B.COM"});
  EXPECT_EQ(r.exitCode, 65);
  EXPECT_EQ(r.files["_outexe.inc"], "        $40, $41, $00, \r\n");
  EXPECT_EQ(r.files.count("r.yar"), 0u);
  nlohmann::json report = nlohmann::json::parse(r.files["r.json"]);
  EXPECT_EQ(report["written_files"][1]["written"], false);
  EXPECT_EQ(report["written_files"][1]["fixed"], 2);
}

// Under BIT a position where only some bits agree is tested in those bits:
// partly tested, not fixed. The JSON report gives both counts, written or not.
TEST(RuleStrength, PartlyTestedBytesAreCountedApart) {
  TempDir dir;
  dir.write("A.COM", Agreeing(9, '\x0F'));
  dir.write("B.COM", Agreeing(9, '\x0E'));
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NODIS", "/BIT", "/YARAr.yar", "/CLAMr.ndb", "/JSONr.json",
                            "A.COM", "B.COM"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(
      r.out.find(Line("YARA rule written to r.yar: 9 fixed byte(s), 1 partly tested, over 10 position(s) from 0, "
                      "exact")),
      std::string::npos)
      << r.out;
  nlohmann::json report = nlohmann::json::parse(r.files["r.json"]);
  for (const nlohmann::json& file : report["written_files"]) {
    if (file["role"] == "include") continue;
    SCOPED_TRACE(file["role"].get<std::string>());
    EXPECT_EQ(file["fixed"], 9);
    EXPECT_EQ(file["partial"], 1);
    EXPECT_EQ(file["positions"], 10);
  }
}

// A run of neighbours that all test one byte value is what padding looks like:
// it counts once, for the floor and for the strength the report states.
TEST(RuleStrength, ARunOfOneValueCountsOnce) {
  struct Case {
    const char* label;
    std::string shared;  // the bytes both files begin with; they differ after them
    std::string report;
    int exitCode;
  };
  const Case cases[] = {
      {"thirty-two zero bytes", std::string(32, '\0'),
       Line("No YARA rule written to r.yar:") +
           Line("Rule too weak: 1 fixed bytes, at least 8 required (32 fixed byte(s), one value: counts as 1)", 1) +
           Line(Hint, 1),
       65},
      {"padding before code", std::string(10, '\0') + "ABCDEFGH",
       Line("YARA rule written to r.yar: 18 fixed byte(s), runs of one value counted once: counts as 9, 0 partly "
            "tested, over 18 position(s) from 0, exact"),
       0},
      {"the same value apart is counted each time", std::string("A\x01" "A\x02" "A\x03" "A\x04"),
       Line("YARA rule written to r.yar: 8 fixed byte(s), 0 partly tested, over 8 position(s) from 0, exact"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("A.COM", c.shared + "\x01");
    dir.write("B.COM", c.shared + "\x02");
    RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NOCON", "/NOPAS", "/PASLEN40", "/YARAr.yar", "A.COM", "B.COM"});
    EXPECT_EQ(r.out, c.report);
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

// SOURCE_DATE_EPOCH stands for the clock: the rule files carry its day, and two
// runs write the same bytes.
TEST(RuleStrength, SourceDateEpochMakesTheFilesReproducible) {
  std::map<std::string, std::string> first;
  TempDir dir;
  dir.write("A.COM", Agreeing(12, '\x01'));
  dir.write("B.COM", Agreeing(12, '\x02'));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    for (const char* written : {"r.yar", "r.ldb", "r.json", "_outexe.inc"}) std::remove((dir.path() + "/" + written).c_str());
    RunResult r = RunInShell(dir, "SOURCE_DATE_EPOCH=86400; export SOURCE_DATE_EPOCH;",
                             {"/NOCFG", "/NOHEAD", "/YARAr.yar", "/CLAMr.ldb", "/JSONr.json", "A.COM", "B.COM"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.files["r.yar"].find("date = \"1970-01-02\""), std::string::npos) << r.files["r.yar"];
    EXPECT_NE(r.files["r.ldb"].find("signature of 1970-01-02:"), std::string::npos) << r.files["r.ldb"];
    if (run == 0) {
      first = r.files;
    } else {
      EXPECT_EQ(r.files, first);
    }
  }
}

// DOS files whose last 32 bytes are zeros, at different distances from their
// start: the YARA rule tests them where the program does, but ClamAV's body
// floats over a window thousands of places wide, where 32 zeros say nothing.
TEST(RuleStrength, AClamAvBodyThatSaysTooLittleForItsWindowIsNotWritten) {
  TempDir dir;
  for (const auto& [name, size] : {std::pair<const char*, size_t>{"A.EXE", 0x2000}, {"B.EXE", 0x5000}}) {
    Image file(size, 0x41);
    MZ(file, {.lastPageBytes = static_cast<uint16_t>(size % 512), .pages = static_cast<uint16_t>((size + 511) / 512)});
    file.put(size - 32, std::string(32, '\0'));
    dir.write(name, file.bytes());
  }
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NOCON", "/NOPAS", "/END32", "/FIXED0", "/YARAr.yar", "/CLAMr.ndb",
                            "A.EXE", "B.EXE"});
  EXPECT_EQ(r.exitCode, 65);
  EXPECT_EQ(r.files.count("r.yar"), 1u) << r.out;
  EXPECT_EQ(r.files.count("r.ndb"), 0u);
  EXPECT_NE(r.out.find(Line("No ClamAV signature written to r.ndb:") +
                       Line("the body floats over 12289 places (8160,12288) and holds 32 fixed byte(s), one value: "
                            "counts as 1: at least 2 needed for a window that wide, or ClamAV matches far more files "
                            "than the program",
                            1)),
            std::string::npos)
      << r.out;
}

TEST(RuleStrength, TheFloorsValueIsChecked) {
  struct Case {
    const char* option;
    std::string refusal;
  };
  const Case cases[] = {
      {"/FIXED", "Please give a value for option FIXED"},
      {"/FIXED-1", "Invalid value for option FIXED. Valid values are greater than 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    TempDir dir;
    dir.write("A.COM", Agreeing(9, '\x01'));
    dir.write("B.COM", Agreeing(9, '\x02'));
    RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", c.option, "/YARAr.yar", "A.COM", "B.COM"});
    EXPECT_EQ(r.out, AbortLines(c.refusal));
    EXPECT_EQ(r.exitCode, 149);
  }
}

}  // namespace
}  // namespace vnxtest
