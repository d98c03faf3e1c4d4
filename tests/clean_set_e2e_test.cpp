// CLEAN: a set of files that a written rule must not match. Every file is
// decided as the program decides a compared file; a rule that matches one is
// not written (exit 65), files the program cannot decide are counted, and the
// ClamAV signature is tried on the set as ClamAV would read it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "compare/clean_verdict.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/json_checks.h"

namespace vnxtest {
namespace {

// The code the members share: 16 bytes, then each member's own.
const std::string Shared("\xB8\x00\x4C\xCD\x21\x90\xFC" "ABCDEFGHI", 16);

std::string Member(char own) { return Shared + own; }

std::string Le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

const std::vector<std::string> Compared = {"A.COM", "B.COM"};

// What yara says of the files with the rule: the names it matches, one a line.
std::string YaraSays(const TempDir& dir, const std::string& rule, const std::string& files) {
  std::string command = "cd '" + dir.path() + "' && yara -N " + rule + " " + files + " 2>&1";
  std::string said;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  pclose(pipe);
  return said;
}

RunResult CleanRun(const TempDir& dir, std::vector<std::string> options) {
  std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/NOCON", "/NOPAS"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), Compared.begin(), Compared.end());
  return RunIn(dir, args);
}

const std::string YaraWritten =
    Line("YARA rule written to r.yar: 16 fixed byte(s), 0 partly tested, over 16 position(s) from 0, exact");

TEST(CleanSet, ARuleThatMatchesACleanFileIsNotWritten) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> clean;  // files below the current directory
    std::vector<std::string> options;
    std::string out;
    int exitCode;
  };
  const Case cases[] = {
      {"a clean file of the family",
       {{"clean/sub/C.COM", Member('3')}, {"clean/D.COM", "no code of theirs"}},
       {"/YARAr.yar", "/CLEANclean"},
       Line("Clean files: 2 checked, 1 matched: clean/sub/C.COM") + Line("No YARA rule written to r.yar:") +
           Line("it matches 1 clean file: clean/sub/C.COM", 1),
       65},
      {"several, the first names shown",
       {{"clean/E.COM", Member('5')}, {"clean/C.COM", Member('3')}, {"clean/F.COM", Member('6')},
        {"clean/D.COM", Member('4')}},
       {"/YARAr.yar", "/CLEANclean"},
       Line("Clean files: 4 checked, 4 matched: clean/C.COM, clean/D.COM, clean/E.COM and 1 more") +
           Line("No YARA rule written to r.yar:") +
           Line("it matches 4 clean files: clean/C.COM, clean/D.COM, clean/E.COM and 1 more", 1),
       65},
      {"a name with a control character, made visible",
       {{"clean/C\x1B.COM", Member('3')}},
       {"/YARAr.yar", "/CLEANclean"},
       Line("Clean files: 1 checked, 1 matched: clean/C\\033.COM") + Line("No YARA rule written to r.yar:") +
           Line("it matches 1 clean file: clean/C\\033.COM", 1),
       65},
      {"a mask takes only the files it names",
       {{"clean/C.BIN", Member('3')}, {"clean/D.COM", "no code of theirs"}},
       {"/YARAr.yar", "/CLEANclean/*.com"},
       Line("Clean files: 1 checked, 0 matched") + YaraWritten,
       0},
      {"a mask in the current directory, the compared files in it skipped",
       {{"C.BIN", Member('3')}},
       {"/YARAr.yar", "/CLEAN*.BIN"},
       Line("Clean files: 1 checked, 1 matched: ./C.BIN") + Line("No YARA rule written to r.yar:") +
           Line("it matches 1 clean file: ./C.BIN", 1),
       65},
      {"no rule file asked for: the verdict is still given",
       {{"clean/C.COM", Member('3')}},
       {"/CLEANclean"},
       Line("Clean files: 1 checked, 1 matched: clean/C.COM"),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("A.COM", Member('1'));
    dir.write("B.COM", Member('2'));
    for (const auto& [name, bytes] : c.clean) dir.write(name, bytes);
    RunResult r = CleanRun(dir, c.options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.files.count("r.yar"), c.exitCode == 0 && c.options.size() > 1 ? 1u : 0u);
    for (const auto& [name, bytes] : c.clean) EXPECT_EQ(r.files[name], bytes);
  }
}

// Files the program cannot decide are counted and the run goes on: an empty
// one, one of another kind, a pipe (never opened: a read of it would block),
// a link (never followed, even to a file that would match), and a compared
// file found in the set, skipped and named.
TEST(CleanSet, FilesItCannotDecideAreCountedNotFatal) {
  TempDir dir, outside;
  dir.write("A.COM", Member('1'));
  dir.write("B.COM", Member('2'));
  dir.write("clean/C.COM", "no code of theirs");
  dir.write("clean/EMPTY.COM", "");
  Image dos(0x80);
  MZ(dos, {});
  dir.write("clean/DOS.EXE", dos.put(0x40, Member('7')).bytes());
  outside.write("OUT.COM", Member('3'));
  std::filesystem::create_symlink(outside.path() + "/OUT.COM", dir.path() + "/clean/LINK.COM");
  std::filesystem::create_symlink(outside.path(), dir.path() + "/clean/LINKED-DIR");
  ASSERT_EQ(mkfifo((dir.path() + "/clean/PIPE").c_str(), 0600), 0);
  std::filesystem::create_hard_link(dir.path() + "/A.COM", dir.path() + "/clean/SAME.COM");
  RunResult r = CleanRun(dir, {"/YARAr.yar", "/CLEANclean"});
  EXPECT_EQ(r.out, Line("Clean files: 1 checked, 0 matched") +
                       Line("also: 1 compared file(s) skipped (clean/SAME.COM), 1 of another kind, 1 empty, 2 link(s) "
                            "not followed, 1 device(s) or pipe(s) not opened",
                            1) +
                       YaraWritten);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.files.count("r.yar"), 1u);
}

// A file that cannot be read counts as unreadable. The superuser reads every
// file whatever its mode, so the case needs an ordinary user.
TEST(CleanSet, AnUnreadableFileIsCounted) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: a file's mode does not keep root from reading it";
  TempDir dir;
  dir.write("A.COM", Member('1'));
  dir.write("B.COM", Member('2'));
  dir.write("clean/LOCKED.COM", Member('3'));
  ASSERT_EQ(chmod((dir.path() + "/clean/LOCKED.COM").c_str(), 0), 0);
  RunResult r = CleanRun(dir, {"/YARAr.yar", "/CLEANclean"});
  chmod((dir.path() + "/clean/LOCKED.COM").c_str(), 0600);
  EXPECT_EQ(r.out, Line("Clean files: 0 checked, 0 matched") + Line("also: 1 unreadable", 1) + YaraWritten);
  EXPECT_EQ(r.exitCode, 0);
}

TEST(CleanSet, ANameThatIsNoFolderIsRefusedBeforeTheComparison) {
  TempDir dir;
  dir.write("A.COM", Member('1'));
  dir.write("B.COM", Member('2'));
  RunResult r = CleanRun(dir, {"/YARAr.yar", "/CLEANnone/*.com"});
  EXPECT_EQ(r.out, AbortLines("The clean set none/*.com is no folder, and no mask in one."));
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.files.count("r.yar"), 0u);
}

// COM members whose entry jumps to the shared code, at a place of its own in each.
std::string JumpingMember(uint32_t member) {
  uint32_t target = 0x100 + 0x13 * member;
  Image image(Noise(0x200, member));
  image.put(0, "\xE9").put(1, Le16(target - 3)).put(target, Shared).put(target + Shared.size(), Noise(4, member));
  return image.bytes();
}

// ClamAV cannot follow the jump: its body floats over the places the members
// hold it. A clean file that holds it there, without the jump, is no match for
// the program (nor the YARA rule), but is one for ClamAV: no ClamAV signature.
TEST(CleanSet, AClamAvSignatureThatMatchesACleanFileIsNotWritten) {
  TempDir dir;
  dir.write("A.COM", JumpingMember(1));
  dir.write("B.COM", JumpingMember(2));
  dir.write("clean/C.COM", Image(Noise(0x200, 9)).put(0, "\x90").put(0x118, Shared).bytes());
  RunResult r = CleanRun(dir, {"/MACROj", "/YARAr.yar", "/CLAMr.ndb", "/CLEANclean", "/JSONr.json"});
  EXPECT_EQ(r.exitCode, 65) << r.out;
  EXPECT_EQ(r.files.count("r.yar"), 1u);
  EXPECT_EQ(r.files.count("r.ndb"), 0u);
  EXPECT_NE(r.out.find(Line("Clean files: 1 checked, 0 matched")), std::string::npos) << r.out;
  // yara agrees with the program's verdict on the clean file and on a compared one.
  EXPECT_EQ(YaraSays(dir, "r.yar", "clean/C.COM"), "");
  EXPECT_EQ(YaraSays(dir, "r.yar", "A.COM"), "r A.COM\n");
  EXPECT_NE(r.out.find(Line("No ClamAV signature written to r.ndb:") +
                       Line("as ClamAV would read it (the program's approximation), it matches 1 clean file: "
                            "clean/C.COM",
                            1)),
            std::string::npos)
      << r.out;
  nlohmann::json report = nlohmann::json::parse(r.files["r.json"]);
  EXPECT_EQ(report["clean_set"]["checked"], 1);
  EXPECT_EQ(report["clean_set"]["matched"], nlohmann::json::array());
  EXPECT_EQ(report["clean_set"]["clamav_matched"], nlohmann::json::array({"clean/C.COM"}));
  EXPECT_EQ(SchemaProblems({r.files["r.json"]}), "");
}

// The JSON report lists every match, not only the first few, and the counts.
TEST(CleanSet, TheJsonReportListsEveryMatch) {
  TempDir dir;
  dir.write("A.COM", Member('1'));
  dir.write("B.COM", Member('2'));
  std::vector<std::string> names;
  for (char c = 'C'; c <= 'H'; ++c) {
    names.push_back(std::string("clean/") + c + ".COM");
    dir.write(names.back(), Member(c));
  }
  dir.write("clean/EMPTY", "");
  RunResult r = CleanRun(dir, {"/YARAr.yar", "/CLEANclean", "/JSONr.json"});
  EXPECT_EQ(r.exitCode, 65);
  nlohmann::json report = nlohmann::json::parse(r.files["r.json"]);
  const nlohmann::json& clean = report["clean_set"];
  EXPECT_EQ(clean["name"], "clean");
  EXPECT_EQ(clean["checked"], 6);
  EXPECT_EQ(clean["matched"], nlohmann::json(names));
  EXPECT_EQ(clean["empty"], 1);
  EXPECT_EQ(clean["clamav_matched"], nullptr);
  EXPECT_EQ(report["written_files"][0]["written"], false);
  EXPECT_EQ(SchemaProblems({r.files["r.json"]}), "");
}

// MACRO?: the members agree most behind the near jump at 2, and a short jump
// at 0 leads to a few bytes they share too. A clean file takes the near jump
// to the same code: with it in the clean set the search ranks every walk that
// ends there below the one to the few bytes, and the rule written is that one's.
std::string Decoy() { return Noise(12, 77); }

std::string DecoyMember(uint32_t member, bool withDecoy) {
  uint32_t decoy = 0x40 + 0x07 * member;
  uint32_t target = 0x120 + 0x11 * member;
  // The file ends with the shared code: every walk into it reads only that code.
  Image image(Noise(target, member));
  image.put(0, "\xEB").u8(1, decoy - 2).put(2, "\xE9").put(3, Le16(target - 5));
  if (withDecoy) image.put(decoy, Decoy());
  return image.put(target, Noise(120, 4242)).bytes();
}

TEST(CleanSet, TheMacroSearchPrefersAWalkWhoseRuleMatchesNoCleanFile) {
  TempDir dir;
  dir.write("A.COM", DecoyMember(1, true));
  dir.write("B.COM", DecoyMember(2, true));
  dir.write("clean/C.COM", DecoyMember(3, false));
  std::regex found("Macro found: (\\w+) \\(");
  std::smatch without, with;
  RunResult plain = CleanRun(dir, {"/MACRO?", "/YARAr.yar"});
  ASSERT_TRUE(std::regex_search(plain.out, without, found)) << plain.out;
  EXPECT_EQ(without[1], "2j");
  std::filesystem::remove(dir.path() + "/r.yar");
  RunResult clean = CleanRun(dir, {"/MACRO?", "/YARAr.yar", "/CLEANclean"});
  ASSERT_TRUE(std::regex_search(clean.out, with, found)) << clean.out;
  EXPECT_EQ(with[1], "j");
  EXPECT_NE(clean.out.find(Line("Clean files: 1 checked, 0 matched")), std::string::npos) << clean.out;
  EXPECT_EQ(clean.exitCode, 0) << clean.out;
  EXPECT_EQ(clean.files.count("r.yar"), 1u);
}

// ---- The verdict itself, on bytes in memory ----------------------------------

class MemoryBytes : public clean::FileBytes {
 public:
  explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t length() const override { return static_cast<int64_t>(bytes_.size()); }
  bool read(int64_t position, uint8_t* destination, size_t count, size_t& got) override {
    got = 0;
    while (got < count && position + static_cast<int64_t>(got) < length()) {
      destination[got] = static_cast<uint8_t>(bytes_[static_cast<size_t>(position) + got]);
      ++got;
    }
    return true;
  }

 private:
  std::string bytes_;
};

// A COM rule over "AB?D" (the third position differing), after the macro given.
clean::CleanRule ComRule(const std::string& macro) {
  signature::SignatureRun run;
  run.kind = signature::FileKind::Com;
  run.macro = macro;
  run.positions = {{0xFF, 'A'}, {0xFF, 'B'}, {0, 0}, {0xFF, 'D'}, {0, 0}};
  return clean::RuleOfRun(run);
}

TEST(CleanVerdict, DecidesAsTheProgramDecidesAComparedFile) {
  struct Case {
    const char* label;
    std::string macro;
    std::string bytes;
    clean::Verdict verdict;
  };
  const Case cases[] = {
      {"agrees at every tested position", "", "ABxDyy", clean::Verdict::Matches},
      {"differs at one", "", "ABxEyy", clean::Verdict::NoMatch},
      {"ends inside the signature", "", "ABx", clean::Verdict::NoMatch},
      {"ends right after its last tested position", "", "ABxD", clean::Verdict::Matches},
      {"empty", "", "", clean::Verdict::Empty},
      {"an MZ file is no COM file", "", "MZABxD", clean::Verdict::OtherKind},
      {"a skip", "2", "..ABxD", clean::Verdict::Matches},
      {"a short jump followed", "j", "\xEB\x02..ABxD", clean::Verdict::Matches},
      {"no jump where the macro needs one", "j", "..\xEB\x02" "ABxD", clean::Verdict::NoMatch},
      {"a jump out of the file", "j", "\xEB\x7F" "ABxD", clean::Verdict::NoMatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryBytes bytes(c.bytes);
    clean::ExaminedFile file(bytes, false);
    EXPECT_EQ(clean::ProgramVerdict(ComRule(c.macro), file), c.verdict);
  }
}

TEST(CleanVerdict, ClamAvFindsTheBodyAnywhereInItsWindow) {
  signature::ClamAvReading reading;
  reading.low = 2;
  reading.shift = 3;
  reading.body = {{0xFF, 'A'}, {0xF0, 0x40}, {0xFF, 'D'}};  // "A", "4?", "D"
  struct Case {
    const char* label;
    std::string bytes;
    signature::ClamAvReading::Takes takes;
    bool matches;
  };
  using Takes = signature::ClamAvReading::Takes;
  const Case cases[] = {
      {"at the window's start", "..AOD...", Takes::AnyFile, true},
      {"at its end", ".....AOD", Takes::AnyFile, true},
      {"one past it", "......AOD", Takes::AnyFile, false},
      {"one before it", ".AOD....", Takes::AnyFile, false},
      {"a nibble that differs", "..APD...", Takes::AnyFile, false},
      {"an MZ file, for a body that takes none", "MZAOD...", Takes::NotMz, false},
      {"an MZ file, for target 1", "MZAOD...", Takes::Mz, true},
      {"no MZ file, for target 1", "..AOD...", Takes::Mz, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reading.takes = c.takes;
    MemoryBytes bytes(c.bytes);
    clean::ExaminedFile file(bytes, false);
    EXPECT_EQ(clean::ClamAvMatches(reading, file, bytes), c.matches);
  }
}

}  // namespace
}  // namespace vnxtest
