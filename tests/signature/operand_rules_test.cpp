// Operand-aware signatures (/OPER) and signatures that end with the code
// (/FUNC) through the built program and the real scanners: the rule finds a
// third build whose displacements and immediates differ, still rejects a file
// whose opcodes differ, stops at the start function's return, and matches
// exactly the files that the program, given them with the compared ones in the
// same mode, keeps every position of the signature for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "signature/support/images.h"

namespace {

using namespace sigtest;
namespace fs = std::filesystem;

// Start-up code of a COM program in four builds. The builds differ in their
// operands: the string's address (dx), the call's distance, the distance of a
// jump over a byte. The compared builds A and B happen to share the call's
// distance. Past the return every file holds the same bytes.
struct Build {
  uint16_t text;    // mov dx, text
  uint16_t call;    // call rel16
  uint8_t skip;     // jmp rel8 (over the nop when 1, onto it when 0)
  uint8_t ah = 0xB4;  // mov ah, 9 (B0h: mov al, 9, another opcode)
};

Bytes Program(const Build& b) {
  Bytes code = "\x1E\x06\x50\x53\x51\x52";  // push ds, es, ax, bx, cx, dx
  code += static_cast<char>(b.ah);
  code += "\x09\xBA";
  code += static_cast<char>(b.text & 0xFF);
  code += static_cast<char>(b.text >> 8);
  code += "\xEB";
  code += static_cast<char>(b.skip);
  code += "\x90\xE8";
  code += static_cast<char>(b.call & 0xFF);
  code += static_cast<char>(b.call >> 8);
  code += Bytes("\xCD\x21\x5A\x59\x5B\x58\x07\x1F\xC3", 9);  // int 21h, pops, ret
  return code + Bytes("\x55\x89\xE5\x83\xEC\x08\x31\xC0\x5D\xC3\x90\x90\x90\x90\x90\x90", 16);
}

constexpr size_t ReturnEnd = 26;  // the offset after the ret

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class OperandRules : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "yara, yarac or clamscan is not installed";
    if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
    std::string pattern = (fs::temp_directory_path() / "vnxoperXXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    fs::create_directory(dir_ / "pool");
    write("A.COM", Program({0x0110, 0x0005, 1}));
    write("B.COM", Program({0x0120, 0x0005, 1}));
    write("pool/THIRD.COM", Program({0x0130, 0x0007, 0}));                // other operands
    write("pool/OPCODE.COM", Program({0x0130, 0x0007, 1, 0xB0}));         // another opcode
    write("pool/LEAVES.COM", Program({0x0110, 0x0005, 0x7F}));           // the jump leaves the span
    Bytes tail = Program({0x0140, 0x0009, 1});
    tail[ReturnEnd] = '\xCC';
    write("pool/TAIL.COM", tail);  // other bytes past the return
    for (const char* name : {"A.COM", "B.COM"}) fs::copy_file(dir_ / name, dir_ / "pool" / name);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty() && std::getenv("VNX_KEEP") == nullptr) fs::remove_all(dir_, ignored);
  }

  void write(const std::string& name, const Bytes& bytes) const { std::ofstream(dir_ / name, std::ios::binary) << bytes; }

  Output run(const std::vector<std::string>& options, const std::vector<std::string>& files) const {
    std::string command = "cd ";
    command += Quoted(dir_.string());
    command += " && ";
    command += Quoted(VARNOXEL_BIN);
    command += " /NOCFG /NOHEAD /NOPAS /EXT";
    for (const std::vector<std::string>* args : {&options, &files}) {
      for (const std::string& arg : *args) {
        command += ' ';
        command += Quoted(arg);
      }
    }
    return RunCommand(command + " </dev/null");
  }

  // The files of the pool the rule matches.
  std::set<std::string> matched(const std::string& rule) const {
    Output scan = RunCommand("yara " + Quoted((dir_ / rule).string()) + " " + Quoted((dir_ / "pool").string()));
    EXPECT_EQ(scan.exitCode, 0) << scan.out;
    std::set<std::string> names;
    for (const std::string& path : Found(scan.out, std::regex("\\S+ (\\S+)"))) names.insert(fs::path(path).filename());
    return names;
  }

  // "YARA rule written to ...: N fixed byte(s), P partly tested, over L position(s) from F, exact".
  static std::string RuleReport(const std::string& out) {
    std::smatch m;
    std::regex line("YARA rule written to \\S+: ([0-9]+ fixed byte\\(s\\)(, [^,]* counts as [0-9]+)?, [0-9]+ partly tested, "
                    "over [0-9]+ position\\(s\\) from [0-9]+), (\\w+)");
    return std::regex_search(out, m, line) ? m[1].str() + ", " + m[3].str() : "no report line in:\n" + out;
  }

  // The files the program accepts: compared with A and B in the same mode, it
  // keeps every position of the signature of A and B.
  std::set<std::string> accepted(const std::vector<std::string>& mode) const {
    std::vector<std::string> options = mode;
    options.push_back("/YARAoracle.yar");
    options.push_back("/OVER");
    std::string own = RuleReport(run(options, {"A.COM", "B.COM"}).out);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "pool")) {
      std::string name = entry.path().filename();
      std::string with = RuleReport(run(options, {"A.COM", "B.COM", "pool/" + name}).out);
      std::string agreeing = std::regex_replace(with, std::regex(", (exact|approximate)$"), "");
      if (agreeing == std::regex_replace(own, std::regex(", (exact|approximate)$"), "")) names.insert(name);
    }
    return names;
  }

  fs::path dir_;
};

TEST_F(OperandRules, OperFindsTheThirdBuildThatTodaysRuleMissesAndRejectsAnotherOpcode) {
  Output today = run({"/YARAtoday.yar"}, {"A.COM", "B.COM"});
  ASSERT_EQ(today.exitCode, 0) << today.out;
  EXPECT_EQ(matched("today.yar"), (std::set<std::string>{"A.COM", "B.COM"}));

  Output oper = run({"/OPER", "/YARAoper.yar", "/CLAMoper.ldb"}, {"A.COM", "B.COM"});
  ASSERT_EQ(oper.exitCode, 0) << oper.out;
  // Agreeing operand bytes: mov ah's 9, dx's high byte, the jump's and the call's
  // distances, int's 21h, and the 8 of sub sp, 8 past the return.
  EXPECT_NE(oper.out.find(" \xFE Operand bytes treated as differing: 7 position(s) where the files agreed\r\n"),
            std::string::npos)
      << oper.out;
  EXPECT_EQ(RuleReport(oper.out),
            "34 fixed byte(s), runs of one value counted once: counts as 29, 0 partly tested, over 42 position(s) from "
            "0, exact");
  std::set<std::string> found = matched("oper.yar");
  EXPECT_EQ(found, (std::set<std::string>{"A.COM", "B.COM", "THIRD.COM", "LEAVES.COM"}));
  EXPECT_EQ(found, accepted({"/OPER"}));
}

TEST_F(OperandRules, FuncStopsAtTheReturnThoughTheFilesAgreeBeyondIt) {
  Output func = run({"/OPER", "/FUNC", "/YARAfunc.yar", "/CLAMfunc.ndb"}, {"A.COM", "B.COM"});
  ASSERT_EQ(func.exitCode, 0) << func.out;
  EXPECT_NE(func.out.find(" \xFE End of the code at offset 26 after a return in " + (dir_ / "A.COM").string() +
                          ": 16 later position(s) not compared\r\n"),
            std::string::npos)
      << func.out;
  EXPECT_NE(func.out.find(" \xFE Now comparing 26 byte(s)\r\n"), std::string::npos) << func.out;
  EXPECT_EQ(RuleReport(func.out), "19 fixed byte(s), 0 partly tested, over 26 position(s) from 0, exact");
  std::string rule;
  std::ifstream in(dir_ / "func.yar", std::ios::binary);
  rule.assign(std::istreambuf_iterator<char>(in), {});
  // The jump's distance is released: the rule tests that it stays in the signature's positions.
  EXPECT_NE(rule.find("int8(12) >= -13 and int8(12) <= 66"), std::string::npos) << rule;
  std::set<std::string> found = matched("func.yar");
  EXPECT_EQ(found, (std::set<std::string>{"A.COM", "B.COM", "THIRD.COM", "TAIL.COM"}));
  EXPECT_EQ(found, accepted({"/OPER", "/FUNC"}));
}

TEST_F(OperandRules, RulesCompileAndLoadWithoutWarnings) {
  Output written = run({"/OPER", "/FUNC", "/YARAr.yar", "/CLAMr.ldb"}, {"A.COM", "B.COM"});
  ASSERT_EQ(written.exitCode, 0) << written.out;
  Output compiled = RunCommand("yarac " + Quoted((dir_ / "r.yar").string()) + " " + Quoted((dir_ / "r.bin").string()));
  EXPECT_EQ(compiled.exitCode, 0);
  EXPECT_EQ(compiled.out, "");
  Output loaded = RunCommand("clamscan --no-summary -d " + Quoted((dir_ / "r.ldb").string()) + " " +
                             Quoted((dir_ / "A.COM").string()));
  EXPECT_EQ(loaded.exitCode, 1) << loaded.out;  // found
  EXPECT_EQ(loaded.out.find("arning"), std::string::npos) << loaded.out;
}

}  // namespace
