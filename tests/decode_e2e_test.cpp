// /ASM through the built program: the listing's last column shows file 1's
// instructions as decoded in the mode of its kind (16-bit COM and NE, 64-bit
// PE32+), ".." inside an instruction; a PE machine without a mode is reported
// and keeps the opcode names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace vnxtest {
namespace {

// A listing line of an agreeing byte with its last column.
std::string Listed(int offset, uint8_t value, const std::string& column) {
  char head[64];
  std::snprintf(head, sizeof head, "%5d (%08X) %3d %02Xh ", offset, static_cast<unsigned>(offset), value, value);
  return std::string(head) + (value < 0x20 ? ' ' : static_cast<char>(value)) + "   \xB3 " + column + "\r\n";
}

// The lines of code at offsets 0.., one column text per byte.
std::string Listing(const std::string& code, const std::vector<std::string>& columns) {
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) out += Listed(static_cast<int>(i), static_cast<uint8_t>(code[i]), columns[i]);
  return out;
}

Image ComFile(const std::string& code) { return Image(code); }

// An NE file whose entry segment begins at 200h (sector 20h, shift 4).
Image NeFile(const std::string& code) {
  Image image = StubFor(0x80);
  NE(image, 0x80, {.cs = 1, .segments = {0x20}, .shift = 4});
  return image.put(0x200, code).size(0x200 + code.size() + 16);
}

// A PE file whose entry (RVA 1000h) lies at 400h, for the given machine.
Image PeFile(const std::string& code, uint16_t machine) {
  Image image = StubFor(0x80);
  PE(image, 0x80, {.sections = {{0x1000, 0x400}}});
  image.u16(0x84, machine);
  return image.put(0x400, code).size(0x400 + code.size() + 16);
}

struct AsmCase {
  const char* name;
  Image image;
  std::string code;
  std::vector<std::string> columns;
};

TEST(AsmListing, ShowsFileOnesInstructionsInTheModeOfItsKind) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  const std::string com("\xB4\x09\xBA\x10\x01\xCD\x21\xC3", 8);
  const std::string ne("\x55\x8B\xEC\x9A\x10\x00\x34\x12\x5D\xCA\x02\x00", 12);
  const std::string pe64("\x48\x83\xEC\x28\xE8\x10\x00\x00\x00\x48\x8D\x05\x20\x00\x00\x00\x57\xC3", 18);
  const AsmCase cases[] = {
      {"COM", ComFile(com), com, {"mov ah, 9", "..", "mov dx, 0x110", "..", "..", "int 0x21", "..", "ret"}},
      {"NE", NeFile(ne), ne,
       {"push bp", "mov bp, sp", "..", "lcall 0x1234:0x10", "..", "..", "..", "..", "pop bp", "retf 2", "..", ".."}},
      // 48h and 57h are a REX prefix and push rdi, not dec ax and push di
      {"PE32+", PeFile(pe64, 0x8664), pe64,
       {"sub rsp, 0x28", "..", "..", "..", "call 0x19", "..", "..", "..", "..", "lea rax, [rip + 0x20]", "..", "..",
        "..", "..", "..", "..", "push rdi", "ret"}},
  };
  for (const AsmCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.EXE", c.image.bytes());
    RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NOPAS", "/ASM", "/STOPB" + std::to_string(c.code.size()), "A.EXE"});
    EXPECT_EQ(r.out, Listing(c.code, c.columns));
    EXPECT_EQ(r.exitCode, 0);
  }
}

TEST(AsmListing, APeMachineWithoutAModeIsReportedAndKeepsTheOpcodeNames) {
  TempDir dir;
  dir.write("A.EXE", PeFile("\x90\xC3", 0x01C4).bytes());
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NOPAS", "/ASM", "/OPER", "/STOPB2", "A.EXE"});
  std::string reason = decode::DecodingAvailable()
                           ? "No instructions are decoded for the PE machine 01C4h of " + dir.path() + "/A.EXE"
                           : std::string("Instructions are not decoded in this build");
  EXPECT_EQ(r.out, Line(reason + ": /ASM, /OPER and /FUNC change nothing") + Listed(0, 0x90, "nop") +
                       Listed(1, 0xC3, "retn  "));
  EXPECT_EQ(r.exitCode, 0);
}

// 16-bit code of some 20 KiB, five blocks and more: moves, arithmetic, calls
// and branches over and over, a return near the end of the fourth block.
std::string LongCode() {
  const std::vector<std::string> pieces = {
      std::string("\xB8\x34\x12", 3), std::string("\x89\xC3", 2),         std::string("\x83\xC0\x05", 3),
      std::string("\xE8\x10\x00", 3), std::string("\x74\x02", 2),         std::string("\x8B\x46\xFE", 3),
      std::string("\xC7\x06\x00\x01\x22\x11", 6), std::string("\x90", 1), std::string("\x3D\xFF\x00", 3)};
  std::string code;
  for (size_t i = 0; code.size() < 20500; ++i) code += pieces[(i * 7 + i / 5) % pieces.size()];
  code[4 * 4096 - 30] = '\xC3';
  return code;
}

// Where the files are not decoded with ASM, the next block is decoded beside
// the comparison of the one before, and taken back when the comparison stops
// first. Counts, include file and rule must be the ones of decoding in step
// (as with ASM, which shows the instructions as they are compared), whether
// the comparison runs to the end of the code, stops inside a block or after
// so many mismatches.
TEST(OperandAwareComparison, DecodingBesideTheComparisonGivesWhatDecodingInStepGives) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  TempDir dir;
  std::string a = LongCode(), b = a, c = a;
  for (size_t at = 100; at < b.size(); at += 1500) b[at] = static_cast<char>(b[at] ^ 0x21);
  c[5000] = '\xB0';  // an opcode changed: file 3 parts from the others for a while
  c[9001] = '\x0F';
  dir.write("A.COM", a);
  dir.write("B.COM", b);
  dir.write("C.COM", c);
  const std::vector<std::vector<std::string>> cases = {
      {"/OPER"}, {"/OPER", "/FUNC"}, {"/FUNC"}, {"/OPER", "/STOPB6000"}, {"/OPER", "/FUNC", "/STOPB12290"},
      {"/OPER", "/STOPE900"}, {"/DIFF", "/OPER"}};
  for (const std::vector<std::string>& options : cases) {
    std::string shown;
    for (const std::string& option : options) shown += option + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args = {"/NOHEAD", "/NOCFG", "/NOCON", "/OVER", "/PASLEN30000", "/YARAr.yar"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"A.COM", "B.COM", "C.COM"});
    RunResult beside = RunIn(dir, args);
    args.insert(args.begin(), "/ASM");
    RunResult inStep = RunIn(dir, args);
    EXPECT_EQ(beside.exitCode, inStep.exitCode);
    EXPECT_EQ(beside.out, inStep.out);
    EXPECT_EQ(beside.files["_outexe.inc"], inStep.files["_outexe.inc"]);
    EXPECT_EQ(beside.files["r.yar"], inStep.files["r.yar"]);
  }
}

}  // namespace
}  // namespace vnxtest
