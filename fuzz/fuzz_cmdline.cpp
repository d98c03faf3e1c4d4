// The command line: fuzzed arguments (split on NUL bytes) through whole runs
// over a directory of small files of every kind, and the number reading
// checked against a plain model of its rule.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "options/command_line.h"
#include "support/text.h"

namespace {

// The number-reading rule, written plainly with 64-bit values.
int32_t ModelReadNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool sign = at < text.size() && (text[at] == '-' || text[at] == '+');
  bool negative = sign && text[at] == '-';
  if (sign) ++at;
  int base = 10;
  if (!sign && at < text.size() && (text[at] == '$' || text[at] == 'x' || text[at] == 'X')) {
    base = 16;
    at += 1;
  } else if (!sign && at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  int64_t value = 0;
  bool digits = false, stopped = false;
  for (; at < text.size(); ++at) {
    char c = text[at];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    int64_t limit = base == 16 ? 0x0FFFFFFF : 214748364;
    if (digit < 0 || value > limit) {
      stopped = true;
      break;
    }
    value = value * base + digit;
    digits = true;
  }
  auto bits = static_cast<uint32_t>(value);
  if (stopped || !digits || !negative) return static_cast<int32_t>(bits);
  return static_cast<int32_t>(0u - bits);
}

void CheckNumbers(const std::string& text) {
  if (ReadNumber(text) != ModelReadNumber(text)) vnxfuzz::Fail("ReadNumber differs from its rule", {text});
  if (TextToInt(text) != ModelReadNumber(std::string_view(text).substr(0, 12))) {
    vnxfuzz::Fail("TextToInt differs from its rule", {text});
  }
}

// Small files of each kind, under names the masks can reach.
struct Fixture {
  const char* name;
  std::string bytes;
};

std::string Bytes(std::initializer_list<std::pair<size_t, std::string>> parts, size_t size) {
  std::string image(size, '\0');
  for (const auto& [at, data] : parts) image.replace(at, data.size(), data);
  return image;
}

std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

const std::vector<Fixture>& Fixtures() {
  static const std::vector<Fixture> fixtures = {
      {"A.COM", std::string("\xEB\x02\x90\x90\xB8\x00\x01\xE9\x00\x00\x90\x90", 12)},
      {"B.COM", std::string("\xEB\x02\x91\x90\xB8\x00\x01\xE9\x00\x00\x90\x91\x92", 13)},
      // MZ, 2 paragraphs of header, entry at 20h.
      {"F.EXE",
       Bytes({{0, "MZ"}, {2, "\x40"}, {4, "\x01"}, {8, "\x02"}, {0x20, "\xEB\x00\x9A\x00\x00\x00\x00"}}, 0x60)},
      // PE behind a stub at 80h: one section at RVA 1000h, raw 200h; entry 1000h.
      {"C.EXE", Bytes({{0, "MZ"},
                       {8, "\x02"},
                       {0x3C, Le32(0x80)},
                       {0x80, std::string("PE\0\0", 4)},
                       {0x86, "\x01"},
                       {0x94, "\xE0"},
                       {0x98 + 0x10, Le32(0x1000)},
                       {0x178 + 0x0C, Le32(0x1000)},
                       {0x178 + 0x14, Le32(0x200)},
                       {0x200, "\xE9\xFB\x0F\x00\x00"}},
                      0x280)},
      // NE behind a stub at 80h: one segment at sector 20h (shift 4), CS 1, IP 4.
      {"D.EXE", Bytes({{0, "MZ"},
                       {8, "\x02"},
                       {0x3C, Le32(0x80)},
                       {0x80, "NE"},
                       {0x94, "\x04"},
                       {0x96, "\x01"},
                       {0x9C, "\x01"},
                       {0xA2, "\x40"},
                       {0xB2, "\x04"},
                       {0xC0, "\x20"}},
                      0x240)},
      // LE behind a stub at 80h: object 1 at page 1, page size 40h, data pages at 100h.
      {"E.EXE", Bytes({{0, "MZ"},
                       {8, "\x02"},
                       {0x3C, Le32(0x80)},
                       {0x80, "LE"},
                       {0x98, "\x01"},
                       {0x9C, "\x04"},
                       {0xA8, "\x40"},
                       {0xC0, "\xC4"},
                       {0xC4, "\x01"},
                       {0x100, Le32(0x100)},
                       {0x80 + 0xC4 + 0x0C, "\x01"}},
                      0x200)},
  };
  return fixtures;
}

// Arguments cannot leave the working directory: "\" and "/" survive only as
// the first character of an option argument.
std::vector<std::string> SplitArguments(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      bool option = !current.empty() && (current[0] == '/' || current[0] == '-');
      for (size_t k = option ? 1 : 0; k < current.size(); ++k) {
        if (current[k] == '/' || current[k] == '\\') current[k] = '_';
      }
      args.push_back(current);
      current.clear();
      if (args.size() == 300) break;
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size == 0) args.clear();
  return args;
}

// The name an option gives to a file the run writes, as the file system sees it.
std::string WrittenName(const char* keyword) {
  if (!IsOptionGiven(keyword)) return std::string();
  std::string text = OptionText(keyword);
  return text.size() >= 2 && text[1] == ':' ? text.substr(2) : text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vnxfuzz::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = SplitArguments(data, size);
  for (const std::string& arg : args) CheckNumbers(arg);

  vnxfuzz::CleanDirectory({});
  std::map<std::string, std::string> fixtures;
  for (const Fixture& f : Fixtures()) {
    vnxfuzz::WriteFile(f.name, f.bytes);
    fixtures[f.name] = f.bytes;
  }
  // The command line as the run will see it, to learn where OUT sends the messages.
  InitCmdLine(args);
  bool outputOnStdout = !IsOptionGiven("OUT");
  // A file that OUT or NAME names may be written by the user's own request; every other one must stay.
  std::map<std::string, std::string> unchanged = fixtures;
  unchanged.erase(WrittenName("OUT"));
  unchanged.erase(WrittenName("NAME"));
  vnxfuzz::RunChecked(args, unchanged, outputOnStdout);
  return 0;
}
