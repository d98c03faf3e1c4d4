// The Windows program and the Linux program decide alike: with the same files
// and options, the listing (instruction column included), the include file,
// the YARA rule, the ClamAV signature and the JSON report are the same but for
// line ends, the directory the files are in and its separators.
//
// VARNOXEL_BIN names the script that runs varnoxel.exe under wine; LINUX_BIN
// is the Linux program of the same sources.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "support/e2e.h"
#include "support/fixtures.h"

namespace vnxtest {
namespace {

// Every way the Windows program writes its directory: "Z:\tmp\x" as it
// completes names, upper-cased as masks are, and escaped in JSON.
std::vector<std::string> WindowsForms(const TempDir& dir) {
  std::string plain = "Z:" + dir.path();
  std::replace(plain.begin(), plain.end(), '/', '\\');
  std::string upper = plain;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::vector<std::string> forms;
  for (const std::string& form : {plain, upper}) {
    std::string escaped;
    for (char c : form) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    forms.push_back(escaped + "\\\\");
    forms.push_back(form + "\\");
  }
  return forms;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Line ends as LF, the directory as "<dir>/", the day of the run as "<date>".
std::string Normalised(std::string text, const std::vector<std::string>& directoryForms) {
  ReplaceAll(text, "\r\n", "\n");
  for (const std::string& form : directoryForms) ReplaceAll(text, form, "<dir>/");
  return std::regex_replace(text, std::regex("\\b20[0-9]{2}-[0-9]{2}-[0-9]{2}\\b"), "<date>");
}

std::string LinuxProgram() { return LINUX_BIN; }

struct Family {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  // Every run writes every file; the linked images' /OPER /FUNC signature is
  // the entry's jump alone, which ClamAV refuses.
  bool writesAll = true;
};

// 16-bit code: two files whose operands differ (the string's address, the
// stored value) and which agree on every opcode up to the return.
std::string Code16(uint8_t variant) {
  std::string code("\x55\x8B\xEC\x1E\x06\xB4\x09\xBA\x10\x01\xCD\x21\xE8\x06\x00\xB8\x00\x4C\xCD\x21"
                   "\xC3\x55\x8B\xEC\x83\xEC\x08\xC7\x46\xFE\x34\x12\x8B\xE5\x5D\xC3",
                   36);
  code[8] = static_cast<char>(variant);
  code[30] = static_cast<char>(variant);
  return code;
}

std::string Code32(uint8_t variant) {
  std::string code("\x55\x89\xE5\x83\xEC\x10\xC7\x45\xFC\x01\x00\x00\x00\xE8\x10\x00\x00\x00"
                   "\x8B\x45\xFC\x05\x78\x56\x34\x12\xA1\x00\x20\x40\x00\xC9\xC3\x90\x90\x90",
                   36);
  code[9] = static_cast<char>(variant);
  code[22] = static_cast<char>(variant);
  return code;
}

std::string Code64(uint8_t variant) {
  std::string code("\x48\x83\xEC\x28\xE8\x10\x00\x00\x00\x48\x8D\x05\x20\x00\x00\x00"
                   "\x48\x8B\x0D\x30\x00\x00\x00\x48\xC7\xC0\x01\x00\x00\x00\x57\xC3\xCC\xCC",
                   34);
  code[12] = static_cast<char>(variant);
  code[26] = static_cast<char>(variant);
  return code;
}

// The code after a tail of bytes that differ from file to file, so that the
// listing shows agreeing and differing bytes.
std::string WithTail(std::string code, uint8_t variant) {
  for (int i = 0; i < 12; ++i) code += static_cast<char>(variant * (i + 3));
  return code;
}

std::string Dos(uint8_t variant) {
  Image image;
  MZ(image, {.lastPageBytes = 0x60, .pages = 1, .headerParagraphs = 2, .ip = 0x10, .cs = 0});
  return image.put(0x30, WithTail(Code16(variant), variant)).size(0x60).bytes();
}

std::string Ne(uint8_t variant) {
  Image image = StubFor(0x80);
  NE(image, 0x80, {.cs = 1, .segments = {0x20}, .shift = 4});
  std::string code = WithTail(Code16(variant), variant);
  return image.put(0x200, code).size(0x200 + code.size()).bytes();
}

std::string Pe(uint16_t machine, const std::string& code) {
  Image image = StubFor(0x80);
  PE(image, 0x80, {.sections = {{0x1000, 0x400}}});
  image.u16(0x84, machine);
  return image.put(0x400, code).size(0x400 + code.size()).bytes();
}

std::vector<Family> Families() {
  std::vector<Family> families = {
      {"COM", {{"A.COM", WithTail(Code16(0x10), 1)}, {"B.COM", WithTail(Code16(0x20), 2)}}},
      {"DOS", {{"A.EXE", Dos(0x10)}, {"B.EXE", Dos(0x20)}}},
      {"NE", {{"A.EXE", Ne(0x10)}, {"B.EXE", Ne(0x20)}}},
      {"PE32", {{"A.EXE", Pe(0x14C, WithTail(Code32(1), 1))}, {"B.EXE", Pe(0x14C, WithTail(Code32(2), 2))}}},
      {"PE32+", {{"A.EXE", Pe(0x8664, WithTail(Code64(1), 1))}, {"B.EXE", Pe(0x8664, WithTail(Code64(2), 2))}}},
  };
#ifdef VNX_PE_IMAGES
  // Images the GNU linker made, whose entry jumps into another section.
  for (const char* kind : {"PE32", "PE64"}) {
    std::ifstream in(std::string(VNX_PE_IMAGES) + "/" + kind + ".EXE", std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string other = whole.str();
    size_t mark = other.find("PADDING");
    if (mark != std::string::npos) other[mark] = 'p';
    families.push_back({std::string("linked ") + kind, {{"A.EXE", whole.str()}, {"B.EXE", other}}, false});
  }
#endif
  return families;
}

// What both programs left: standard output and every file, normalised.
std::map<std::string, std::string> Outcome(const RunResult& r, const std::vector<std::string>& directoryForms) {
  std::map<std::string, std::string> outcome{{"(stdout)", Normalised(r.out, directoryForms)},
                                             {"(exit code)", std::to_string(r.exitCode)}};
  for (const auto& [name, bytes] : r.files) outcome[name] = Normalised(bytes, directoryForms);
  return outcome;
}

TEST(BothPrograms, DecodeCasesGiveTheSameListingAndFiles) {
  const std::vector<std::vector<std::string>> optionSets = {{"/ASM"}, {"/OPER"}, {"/OPER", "/FUNC"}, {"/MACRO?"}};
  for (const Family& family : Families()) {
    for (const std::vector<std::string>& options : optionSets) {
      std::string shown;
      for (const std::string& option : options) shown += " " + option;
      SCOPED_TRACE(family.name + shown);
      std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/YARASIG.YAR", "/CLAMSIG.NDB", "/JSONREPORT.JSON"};
      args.insert(args.end(), options.begin(), options.end());
      TempDir linuxDir, windowsDir;
      for (const auto& [name, bytes] : family.files) {
        args.push_back(name);
        linuxDir.write(name, bytes);
        windowsDir.write(name, bytes);
      }
      RunResult onLinux = RunBinaryIn(LinuxProgram(), linuxDir, args);
      RunResult onWindows = RunIn(windowsDir, args, "", 60);
      if (family.writesAll) {
        EXPECT_EQ(onLinux.exitCode, 0) << onLinux.out;
        EXPECT_EQ(onLinux.files.count("SIG.YAR"), 1u);
        EXPECT_EQ(onLinux.files.count("SIG.NDB"), 1u);
      }
      EXPECT_EQ(onLinux.files.count("REPORT.JSON"), 1u);
      EXPECT_EQ(onLinux.files.count("_outexe.inc"), 1u);
      EXPECT_EQ(Outcome(onWindows, WindowsForms(windowsDir)), Outcome(onLinux, {linuxDir.path() + "/"}));
    }
  }
}

// The JSON report's digest of a file larger than one read of the program,
// hashed by CNG on Windows and by libcrypto on Linux.
TEST(BothPrograms, TheReportsGiveAFileTheSameDigest) {
  std::string large;
  for (uint32_t i = 0, seed = 7; i < 300000; ++i) {
    seed = seed * 1103515245u + 12345u;
    large += static_cast<char>(seed >> 16);
  }
  std::string expected =
      platform::Sha256Hex({reinterpret_cast<const uint8_t*>(large.data()), large.size()});
  const std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/NOPAS", "/NOCON", "/JSONR.JSON", "A.BIN", "B.BIN"};
  TempDir linuxDir, windowsDir;
  for (const TempDir* dir : {&linuxDir, &windowsDir}) {
    dir->write("A.BIN", large);
    dir->write("B.BIN", large.substr(0, 1000));
  }
  RunResult onLinux = RunBinaryIn(LinuxProgram(), linuxDir, args);
  RunResult onWindows = RunIn(windowsDir, args, "", 60);
  ASSERT_EQ(onLinux.files.count("R.JSON"), 1u) << "exit code " << onLinux.exitCode << ": " << onLinux.err;
  ASSERT_EQ(onWindows.files.count("R.JSON"), 1u) << "exit code " << onWindows.exitCode << ": " << onWindows.err;
  nlohmann::json linuxReport = nlohmann::json::parse(onLinux.files["R.JSON"]);
  nlohmann::json windowsReport = nlohmann::json::parse(onWindows.files["R.JSON"]);
  EXPECT_EQ(linuxReport["files"][0]["sha256"], expected);
  EXPECT_EQ(windowsReport["files"][0]["sha256"], expected);
  EXPECT_EQ(windowsReport["files"][1]["sha256"], linuxReport["files"][1]["sha256"]);
}

}  // namespace
}  // namespace vnxtest
