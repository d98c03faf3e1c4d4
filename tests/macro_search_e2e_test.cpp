// Whole runs with /MACRO?: on families whose right macro is known, the search
// finds one that scores as well, and the run goes on exactly as with that
// macro typed; it says so when no macro helps; files of mixed kind are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fixtures.h"

namespace vnxtest {
namespace {

// The code every member shares once the right macro has led there.
std::string SharedCode() { return Noise(120, 4242); }

std::string Le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

constexpr uint16_t I386 = 0x014C;

// A COM file: a near jump at 0 to the shared code, which stands elsewhere in each member.
Image ComJump(uint32_t member) {
  uint32_t target = 0x100 + 0x13 * member;
  return Image(Noise(0x300, member)).put(0, std::string("\xE9") + Le16(target - 3)).put(target, SharedCode());
}

// A COM file whose first short jump leads to code the members share for a few bytes
// only; the near jump after it leads to the shared code.
Image ComDecoy(uint32_t member) {
  uint32_t decoy = 0x40 + 0x07 * member;
  uint32_t target = 0x120 + 0x11 * member;
  return Image(Noise(0x300, member))
      .put(0, std::string("\xEB") + std::string(1, static_cast<char>(decoy - 2)) + std::string("\xE9") + Le16(target - 5))
      .put(decoy, SharedCode().substr(0, 12))
      .put(target, SharedCode());
}

// A DOS executable whose entry is a far call to the shared code.
Image DosFarCall(uint32_t member) {
  Image image(0x400);
  image.put(0x40, Noise(0x3C0, member));
  MZ(image, {.headerParagraphs = 2, .ip = 0, .cs = 0});
  uint16_t segment = static_cast<uint16_t>(0x10 + member);
  return image.put(0x20, std::string("\x9A") + Le16(3) + Le16(segment)).put(0x20 + segment * 16 + 3, SharedCode());
}

// A PE32 file whose entry jumps to a call of the shared code.
Image PeJumpCall(uint32_t member) {
  Image image = StubFor(0x40);
  PE(image, 0x40, {.entry = 0x1000, .sections = {{0x1000, 0x200}}, .machine = I386});
  image.size(0x800);
  image.put(0x240 + 0x30, Noise(0x5C0 - 0x30, member));
  uint32_t call = 0x300 + 0x21 * member;
  uint32_t shared = 0x500 + 0x0D * member;
  return image.put(0x200, std::string("\xE9") + Le32(call - 0x205)).put(call, std::string("\xE8") + Le32(shared - call - 5)).put(shared, SharedCode());
}

// An NE file whose entry saves BP before it calls the shared code.
Image NeSkipCall(uint32_t member) {
  Image image = StubFor(0x80);
  NE(image, 0x80, {.ip = 0, .cs = 1, .segments = {0x20}, .shift = 4});
  image.size(0x700);
  image.put(0x200, Noise(0x500, member));
  uint32_t shared = 0x300 + 0x17 * member;
  return image.put(0x200, std::string("\x55\x8B\xEC\xE8") + Le16(shared - 0x206)).put(shared, SharedCode());
}

// Start-up code that members share: instructions that read the same in 16- and
// 32-bit code, one of them with an operand, and a return that ends the code.
std::string StartupCode() {
  return std::string(
      "\x55\x89\xE5\x53\x56\x57\x1E\x06\x83\xEC\x10\x31\xC0\x31\xDB\x31\xC9\x31\xD2\xFC"
      "\x50\x53\x51\x52\x5A\x59\x5B\x58\x07\x1F\x5F\x5E\x5B\x89\xEC\x5D\xC3",
      37);
}

// The same code, longer than PASLEN before its return.
std::string LongStartupCode() {
  std::string code = StartupCode();
  code.pop_back();
  for (int i = 0; i < 6; ++i) code += "\x50\x53\x51\x52\x5A\x59\x5B\x58";
  return code + "\xC3";
}

// A COM file whose first instruction is a near jump (E9 rel16) to the start-up code.
Image ComStub(uint32_t member) {
  uint32_t target = 0x100 + 0x13 * member;
  return Image(Noise(0x300, member)).put(0, std::string("\xE9") + Le16(target - 3)).put(target, StartupCode());
}

// A PE32 file whose entry is a jump (E9) or call (E8) with a 32-bit distance to
// the start-up code. Two NOPs before that code make the members agree 2 bytes
// earlier too: where a 16-bit reading of the distance leads.
Image Pe32Stub(uint32_t member, char opcode) {
  Image image = StubFor(0x40);
  PE(image, 0x40, {.entry = 0x1000, .sections = {{0x1000, 0x200}}, .machine = I386});
  image.size(0x800);
  image.put(0x200, Noise(0x600, member));
  uint32_t shared = 0x400 + 0x1D * member;
  return image.put(0x200, std::string(1, opcode) + Le32(shared - 0x205))
      .put(shared - 2, std::string("\x90\x90") + StartupCode());
}
Image PeJmpStub(uint32_t member) { return Pe32Stub(member, '\xE9'); }
Image PeCallStub(uint32_t member) { return Pe32Stub(member, '\xE8'); }

// An NE file whose entry is a far call (9A): c leads to the DOS header's size + segment * 16 + offset.
Image NeFarCall(uint32_t member) {
  Image image = StubFor(0x80);
  NE(image, 0x80, {.ip = 0, .cs = 1, .segments = {0x20}, .shift = 4});
  image.size(0x700);
  image.put(0x200, Noise(0x500, member));
  auto segment = static_cast<uint16_t>(0x30 + member);
  return image.put(0x200, std::string("\x9A") + Le16(5) + Le16(segment)).put(0x20 + segment * 16 + 5, StartupCode());
}

// A COM file that begins with 70 one-byte instructions of its own, then the
// long start-up code: from the start its rule would hold under 16 fixed bytes.
Image ComOwnPrologue(uint32_t member) {
  return Image(std::string(70, static_cast<char>(0x40 + member)) + LongStartupCode() + Noise(0x100, member));
}

// An NE file whose entry lies in segment 0, one byte before the file; the long
// start-up code stands at 40h, where a DOS stub's code begins (the NE header
// after it, and so its offset at 3Ch, stand elsewhere in each member).
Image NeEntryOutside(uint32_t member) {
  uint32_t header = 0xC0 + 0x10 * member;
  Image image = StubFor(header);
  NE(image, header, {.ip = 0, .cs = 0, .segments = {0x20}, .shift = 4});
  image.size(0x400);
  image.put(0x200, Noise(0x200, member));
  return image.put(0x40, LongStartupCode());
}

// Start-up code of 28 bytes that calls a function (E8 rel32) before it returns.
std::string CallingStartupCode(uint32_t call, uint32_t callee) {
  return std::string("\x55\x89\xE5\x53\x56\x57\x83\xEC\x10\x31\xC0\x31\xDB\x31\xC9\x31\xD2\xFC\xE8", 19) +
         Le32(callee - call - 5) + std::string("\x83\xC4\x10\x5F\x5E\x5B\x89\xEC\x5D\xC3", 10);
}

// A PE32 file whose entry jumps (E9 rel32) to that start-up code; the function
// it calls is the long start-up code in members 1 to 3, and bytes of its own in
// member 4, a member not given to the search: its own main, say.
Image PeStubCallingOwnCode(uint32_t member) {
  Image image = StubFor(0x40);
  PE(image, 0x40, {.entry = 0x1000, .sections = {{0x1000, 0x200}}, .machine = I386});
  image.size(0xA00);
  image.put(0x200, Noise(0x800, member));
  uint32_t shared = 0x300 + 0x1D * member;
  uint32_t callee = 0x700 + 0x11 * member;
  return image.put(0x200, std::string("\xE9") + Le32(shared - 0x205))
      .put(shared, CallingStartupCode(shared + 18, callee))
      .put(callee, member <= 3 ? LongStartupCode() : Noise(0x60, 99));
}

// COM files that agree from their start on: nothing beats the empty macro.
Image ComAgreeing(uint32_t member) { return Image(SharedCode() + Noise(0x100, member)); }

struct Family {
  const char* name;
  Image (*member)(uint32_t);
  const char* known;  // the macro that leads every member to the shared code
};

const std::vector<std::string> Names = {"a.bin", "b.bin", "c.bin"};

void WriteFamily(const TempDir& dir, const Family& family) {
  for (uint32_t i = 0; i < Names.size(); ++i) dir.write(Names[i], family.member(i + 1).bytes());
}

RunResult RunFamily(const Family& family, std::vector<std::string> options) {
  TempDir dir;
  WriteFamily(dir, family);
  options.insert(options.begin(), Names.begin(), Names.end());
  return RunIn(dir, options);
}

// Runs in the directory, then removes what the run wrote there, so that the next run
// of the same files (whose names the rule files show) starts afresh.
RunResult RunAndClear(const TempDir& dir, std::vector<std::string> options) {
  options.insert(options.begin(), Names.begin(), Names.end());
  RunResult result = RunIn(dir, options);
  for (const auto& [name, bytes] : result.files) {
    if (std::find(Names.begin(), Names.end(), name) == Names.end()) std::filesystem::remove(dir.path() + "/" + name);
  }
  return result;
}

// The agreeing positions among the first 80 (PASLEN) of a run with the macro typed.
int KnownScore(const Family& family) {
  RunResult run = RunFamily(family, {"/MACRO" + std::string(family.known), "/STOPB80", "/EXT", "/NOPAS"});
  std::smatch found;
  EXPECT_TRUE(std::regex_search(run.out, found, std::regex("Found (\\d+) equal bytes"))) << run.out;
  return std::stoi(found[1]);
}

TEST(MacroSearch, FindsAMacroAsGoodAsTheKnownOneAndRunsWithIt) {
  const Family families[] = {
      {"COM jump to shared code", ComJump, "j"},
      {"decoy branch agrees less", ComDecoy, "2j"},
      {"DOS far call", DosFarCall, "c"},
      {"PE32 entry jmp then call", PeJumpCall, "rk"},
      {"NE entry, a skip before the call", NeSkipCall, "3j"},
  };
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    int known = KnownScore(family);
    EXPECT_EQ(known, 80);
    // The include file and the rule files are those of the macro found.
    const std::vector<std::string> writers = {"/YARArule.yar", "/CLAMrule.ldb"};
    TempDir dir;
    WriteFamily(dir, family);
    RunResult searched = RunAndClear(dir, {"/MACRO?", "/NOHEAD", writers[0], writers[1]});
    std::smatch found;
    ASSERT_TRUE(std::regex_search(searched.out, found,
                                  std::regex("^ \xFE Macro found: (\\w+) \\((\\d+) of (\\d+) positions agree\\)\r\n")))
        << searched.out;
    EXPECT_EQ(std::stoi(found[2]), known);
    EXPECT_EQ(found[3], "80");
    RunResult typed = RunAndClear(dir, {"/MACRO" + found[1].str(), "/NOHEAD", writers[0], writers[1]});
    EXPECT_EQ(searched.files.count("rule.yar"), 1u) << searched.out;
    EXPECT_EQ(searched.out, found[0].str() + typed.out);
    EXPECT_EQ(searched.exitCode, typed.exitCode);
    EXPECT_EQ(searched.files, typed.files);
  }
}

// With /OPER /FUNC a stub at the entry (a jump or call that ends the rule
// there) scores almost nothing: the search counts what the rule will keep,
// walks past the stub to the code the members share, and the rule holds it.
TEST(MacroSearch, WalksPastTheStubToTheSharedCode) {
  const Family families[] = {
      {"COM: E9 rel16", ComStub, "j"},
      {"PE32: E9 rel32", PeJmpStub, "r"},
      {"PE32: E8 rel32", PeCallStub, "k"},
      {"NE: far call", NeFarCall, "c"},
      {"COM: a prologue of each member's own, skipped", ComOwnPrologue, "70"},
      {"NE: entry before the file, skipped into it", NeEntryOutside, "65"},
  };
  const std::vector<std::string> mode = {"/OPER", "/FUNC", "/NOHEAD", "/NOPAS", "/YARArule.yar"};
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    TempDir dir;
    WriteFamily(dir, family);
    std::vector<std::string> options = mode;
    options.push_back("/MACRO?");
    RunResult searched = RunAndClear(dir, options);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(searched.out, found,
                                  std::regex("^ \xFE Macro found: (\\w+) \\((\\d+) of 80 positions fixed\\)\r\n")))
        << searched.out;
    EXPECT_EQ(found[1], family.known);
    std::smatch strength;
    ASSERT_TRUE(
        std::regex_search(searched.out, strength, std::regex("YARA rule written to rule\\.yar: (\\d+) fixed byte")))
        << searched.out;
    EXPECT_EQ(strength[1], found[2]);
    EXPECT_GE(std::stoi(strength[1]), 16);
    EXPECT_EQ(searched.exitCode, 0);
    options.back() = "/MACRO" + found[1].str();
    RunResult typed = RunAndClear(dir, options);
    EXPECT_EQ(searched.out, found[0].str() + typed.out);
    EXPECT_EQ(searched.files, typed.files);
  }
}

// Once a walk's rule holds 16 fixed bytes, the fewest steps win: the call in
// the shared start-up code leads to code that the given files share longer,
// but a member not given has its own code there, and the rule of the longer
// walk would miss it. The rule of the walk found still finds every member.
TEST(MacroSearch, StopsAtTheFirstWalkWhoseRuleIsStrongEnough) {
  TempDir dir;
  WriteFamily(dir, {"PE32: a stub, then start-up code that calls", PeStubCallingOwnCode, "r"});
  const std::vector<std::string> mode = {"/OPER", "/FUNC", "/NOHEAD", "/NOPAS", "/EXT", "/YARArule.yar"};
  std::vector<std::string> options = mode;
  options.push_back("/MACRO?");
  RunResult searched = RunAndClear(dir, options);
  EXPECT_NE(searched.out.find("Macro found: r ("), std::string::npos) << searched.out;
  // The deeper walk scores more among the given files, and is listed below.
  std::smatch deeper;
  ASSERT_TRUE(std::regex_search(searched.out, deeper, std::regex("candidate macro r18k: (\\d+) of 80")))
      << searched.out;
  std::smatch strength;
  ASSERT_TRUE(std::regex_search(searched.out, strength, std::regex("YARA rule written to rule\\.yar: (\\d+) fixed byte")))
      << searched.out;
  int fixed = std::stoi(strength[1]);
  EXPECT_GE(fixed, 16);
  EXPECT_GT(std::stoi(deeper[1]), fixed);
  EXPECT_EQ(searched.exitCode, 0);
  // With the fourth member added, the walk found keeps every fixed byte; the deeper one loses most.
  // (RunAndClear removes what is not a.bin, b.bin or c.bin: d.bin is written before each run.)
  options.back() = "/MACROr";
  options.emplace_back("d.bin");
  dir.write("d.bin", PeStubCallingOwnCode(4).bytes());
  RunResult withFourth = RunAndClear(dir, options);
  EXPECT_NE(withFourth.out.find("rule.yar: " + std::to_string(fixed) + " fixed byte"), std::string::npos)
      << withFourth.out;
  options[options.size() - 2] = "/MACROr18k";
  dir.write("d.bin", PeStubCallingOwnCode(4).bytes());
  RunResult deeperWithFourth = RunAndClear(dir, options);
  EXPECT_NE(deeperWithFourth.exitCode, 0) << deeperWithFourth.out;  // too weak, or nothing agrees
}

// A 32-bit distance read as a 16-bit one lands 2 bytes early, where these
// members agree a little more: the search never follows such a jump or call
// with j, in any mode, and takes r or k.
TEST(MacroSearch, NeverFollowsA32BitJumpOrCallWithJ) {
  const Family families[] = {{"E9 rel32", PeJmpStub, "r"}, {"E8 rel32", PeCallStub, "k"}};
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    RunResult searched = RunFamily(family, {"/MACRO?", "/NOHEAD", "/NOPAS", "/EXT"});
    EXPECT_NE(searched.out.find(std::string("Macro found: ") + family.known + " ("), std::string::npos)
        << searched.out;
    std::regex candidate("candidate macro (\\S+): ");
    int listed = 0;
    for (auto it = std::sregex_iterator(searched.out.begin(), searched.out.end(), candidate);
         it != std::sregex_iterator(); ++it, ++listed) {
      EXPECT_EQ((*it)[1].str().find('j'), std::string::npos) << (*it)[0];
    }
    EXPECT_GT(listed, 1);
  }
}

TEST(MacroSearch, SaysSoWhenNoMacroHelpsAndRunsWithout) {
  const Family agreeing = {"files agree from the start", ComAgreeing, ""};
  RunResult searched = RunFamily(agreeing, {"/MACRO?", "/NOHEAD"});
  RunResult plain = RunFamily(agreeing, {"/NOHEAD"});
  EXPECT_EQ(searched.out, Line("Macro found: none") + plain.out);
  EXPECT_EQ(searched.exitCode, plain.exitCode);
  EXPECT_EQ(searched.files, plain.files);
}

TEST(MacroSearch, ExtendedListsTheBestCandidates) {
  RunResult searched = RunFamily({"decoy", ComDecoy, "2j"}, {"/MACRO?", "/NOHEAD", "/EXT", "/NOPAS"});
  // The five best, best first: the macro found, then those that score no more
  // (here skips after it, which agree over the same shared code).
  std::regex candidate("candidate macro (\\S+): (\\d+) of 80 positions agree");
  std::vector<std::pair<std::string, int>> listed;
  for (auto it = std::sregex_iterator(searched.out.begin(), searched.out.end(), candidate);
       it != std::sregex_iterator(); ++it) {
    listed.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()));
  }
  ASSERT_EQ(listed.size(), 5u) << searched.out;
  EXPECT_EQ(listed[0], std::make_pair(std::string("2j"), 80));
  for (size_t i = 1; i < listed.size(); ++i) EXPECT_LE(listed[i].second, listed[i - 1].second);
  EXPECT_NE(searched.out.find("Macro search tried "), std::string::npos);
}

TEST(MacroSearch, FilesOfMixedKindAreRefusedAsWithoutIt) {
  TempDir dir;
  dir.write("a.com", ComJump(1).bytes());
  dir.write("b.exe", DosFarCall(2).bytes());
  RunResult searched = RunIn(dir, {"a.com", "b.exe", "/MACRO?", "/NOHEAD"});
  RunResult plain = RunIn(dir, {"a.com", "b.exe", "/NOHEAD"});
  EXPECT_EQ(searched.out, plain.out);
  EXPECT_EQ(searched.exitCode, plain.exitCode);
  EXPECT_NE(searched.exitCode, 0);
}

}  // namespace
}  // namespace vnxtest
