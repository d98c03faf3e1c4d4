// A whole run on one fuzzed compared file (and, for some argument lists, a
// second file derived from it), in-process.
//
// Input: byte 0 chooses the argument list, byte 1 is its numeric parameter,
// bytes 2 to 5 spell a macro text; the rest is the compared file A.EXE.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

constexpr size_t HeaderSize = 6;

struct Input {
  uint8_t mode = 0;
  uint8_t parameter = 0;
  std::string macro;
  std::string file;
};

// Every macro letter, the digits, "_", an end marker and one character the
// interpreter refuses.
std::string MacroText(const uint8_t* spell) {
  static const char alphabet[] = "cfjkmor0123456789_";
  constexpr size_t letters = sizeof(alphabet) - 1;
  std::string macro;
  for (size_t i = 0; i < 4; ++i) {
    size_t pick = spell[i] % (letters + 2);
    if (pick == letters) break;
    macro += pick < letters ? alphabet[pick] : 'J';
  }
  return macro.empty() ? "j" : macro;
}

Input Split(const uint8_t* data, size_t size) {
  Input input;
  uint8_t header[HeaderSize] = {};
  for (size_t i = 0; i < HeaderSize && i < size; ++i) header[i] = data[i];
  input.mode = header[0];
  input.parameter = header[1];
  input.macro = MacroText(header + 2);
  if (size > HeaderSize) input.file.assign(reinterpret_cast<const char*>(data) + HeaderSize, size - HeaderSize);
  return input;
}

// A second file that differs from the first in one byte.
std::string OneByteChanged(const std::string& file, uint8_t parameter) {
  std::string other = file;
  if (!other.empty()) other[(parameter * 131u) % other.size()] ^= static_cast<char>(0xFF);
  return other;
}

std::string Truncated(const std::string& file, uint8_t parameter) {
  return file.substr(0, file.size() * parameter / 256);
}

struct Plan {
  std::vector<std::string> options;
  std::string second;  // bytes of B.EXE; no second file when empty and !withSecond
  bool withSecond = false;
};

Plan MakePlan(const Input& in) {
  const std::string p = std::to_string(in.parameter);
  const std::string macro = "/MACRO" + in.macro;
  const std::string setip = "/SETIP" + std::to_string(in.parameter * 257);
  const std::string addip = "/ADDIP" + std::to_string(static_cast<int8_t>(in.parameter) * 16);
  Plan plan;
  auto two = [&](std::string bytes) {
    plan.withSecond = true;
    plan.second = std::move(bytes);
  };
  switch (in.mode % 20) {
    case 0:
      plan.options = {"/EXT", "/NOPAS"};
      break;
    case 1:
      plan.options = {"/EXT", "/NOPAS", "/NONE"};
      break;
    case 2:
      plan.options = {"/EXT", "/NOCON", "/OVER"};
      break;
    case 3:
      plan.options = {"/EXT", "/NOPAS", setip};
      break;
    case 4:
      plan.options = {"/EXT", "/NOPAS", addip};
      break;
    case 5:
      plan.options = {"/EXT", "/NOPAS", "/GOTO" + std::to_string(in.parameter * 4)};
      break;
    case 6:
      plan.options = {"/EXT", "/NOPAS", "/END" + p};
      break;
    case 7:
      plan.options = {"/EXT", "/NOPAS", macro};
      break;
    case 8:
      plan.options = {"/EXT", "/NOPAS", "/NONE", macro};
      break;
    case 9:
      plan.options = {"/EXT", "/NOPAS", setip, macro};
      break;
    case 10:
      plan.options = {"/EXT", "/NOPAS", addip, macro};
      break;
    case 11:
      plan.options = {"/EXT", "/DIFF", "/FILL"};
      two(OneByteChanged(in.file, in.parameter));
      break;
    case 12:
      plan.options = {"/EXT", "/BIT"};
      two(OneByteChanged(in.file, in.parameter));
      break;
    case 13:
      plan.options = {"/NOPAS", "/NOCON", "/STOPB" + std::to_string(in.parameter + 1), "/STOPE3",
                      "/STOPM" + std::to_string(in.parameter / 4 + 1)};
      two(OneByteChanged(in.file, in.parameter));
      break;
    case 14:
      plan.options = {"/EXT", "/OVER", "/MAGIC" + p, "/PASLEN" + std::to_string(in.parameter + 1)};
      two(OneByteChanged(in.file, in.parameter));
      break;
    case 15:
      plan.options = {"/EXT", "/NOPAS", macro};
      two(Truncated(in.file, in.parameter));
      break;
    case 16:
      plan.options = {"/BIN", "/NOPAS"};
      break;
    case 17:
      plan.options = {"/EXT", "/NOPAS", "/NONE"};
      two(OneByteChanged(in.file, in.parameter));
      break;
    case 18:
      plan.options = {"/EXT", "/NOPAS", "/GOTO" + p, macro};
      break;
    default: {
      if ((in.parameter / 2) % 2 == 0) {
        // The decoder over hostile bytes: every file decoded, operands released, the code's end.
        plan.options = {"/NOPAS", "/ASM", "/OPER", "/FUNC", macro};
        two(OneByteChanged(in.file, in.parameter));
        break;
      }
      // A long macro, the spelled text over and over: the rule writers must stay within bounds.
      std::string longMacro;
      for (int n = 0; n <= in.parameter; ++n) longMacro += in.macro;
      plan.options = {"/NOPAS", "/MACRO" + longMacro};
      break;
    }
  }
  return plan;
}

// Odd parameters also ask for a YARA rule and a ClamAV signature (either form).
bool WantsRuleFiles(const Input& in) { return (in.parameter & 1) != 0; }

const char* ClamFileOf(const Input& in) { return (in.parameter & 2) != 0 ? "SIG.LDB" : "SIG.NDB"; }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Rule files appear whole or not at all, and no temporary is left behind.
void CheckRuleFiles(const Input& in, const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(fs::current_path())) {
    std::string name = entry.path().filename().string();
    if (!name.empty() && name[0] == '.' && EndsWith(name, ".tmp")) vnxfuzz::Fail("a temporary was left: " + name, args);
  }
  if (fs::exists("RULE.YAR")) {
    std::string rule = vnxfuzz::ReadFile("RULE.YAR");
    if (rule.rfind("// Varnoxel ", 0) != 0 || !EndsWith(rule, "}\n")) vnxfuzz::Fail("a YARA rule cut short", args);
  }
  if (fs::exists(ClamFileOf(in))) {
    std::string database = vnxfuzz::ReadFile(ClamFileOf(in));
    size_t last = database.rfind('\n', database.size() >= 2 ? database.size() - 2 : 0);
    std::string lastLine = last == std::string::npos ? database : database.substr(last + 1);
    if (!EndsWith(database, "\n") || lastLine.find(".Malware.RULE") == std::string::npos) {
      vnxfuzz::Fail("a ClamAV signature cut short", args);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vnxfuzz::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input = Split(data, size);
  Plan plan = MakePlan(input);
  vnxfuzz::CleanDirectory({});
  std::map<std::string, std::string> compared = {{"A.EXE", input.file}};
  vnxfuzz::WriteFile("A.EXE", input.file);
  std::vector<std::string> args = {"/NOCFG", "/NOHEAD"};
  args.insert(args.end(), plan.options.begin(), plan.options.end());
  if (WantsRuleFiles(input)) {
    args.push_back("/YARARULE.YAR");
    args.push_back(std::string("/CLAM") + ClamFileOf(input));
  }
  args.push_back("A.EXE");
  if (plan.withSecond) {
    compared["B.EXE"] = plan.second;
    vnxfuzz::WriteFile("B.EXE", plan.second);
    args.push_back("B.EXE");
  }
  vnxfuzz::RunOutcome outcome = vnxfuzz::RunChecked(args, compared);
  // A file is named and no help is asked for: neither the help nor a configuration error can end the run.
  if (outcome.exitCode == 1) vnxfuzz::Fail("exit code 1 in a run without help or configuration file", args);
  if (WantsRuleFiles(input)) CheckRuleFiles(input, args);
  return 0;
}
