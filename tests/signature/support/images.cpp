/*
 * Assembles executable images in memory as byte strings, and runs shell commands that compile
 * rules and scan files. Offset writes go through Put8, which zero-fills up to the offset, so
 * fields may be set in any order, but a later write replaces an earlier one at the same place. Ne
 * and Pe extend an Mz image whose 3Ch field points to a second header at 80h, and leave the code
 * at the entry to the caller. Tool calls pass quoted arguments through Checked to RunCommand, and
 * Found reduces the resulting text to file names.
 */
#include "signature/support/images.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace sigtest {

namespace fs = std::filesystem;

void Put8(Bytes& b, size_t at, uint32_t v) {
  if (b.size() <= at) b.resize(at + 1, '\0');
  b[at] = static_cast<char>(v & 0xFF);
}

// Low byte first: 1234h at offset 2 stores 34h at 2 and 12h at 3. Put8 masks the rest.
void Put16(Bytes& b, size_t at, uint32_t v) {
  Put8(b, at, v);
  Put8(b, at + 1, v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

void PutBytes(Bytes& b, size_t at, const Bytes& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) Put8(b, at + i, static_cast<uint8_t>(bytes[i]));
}

Bytes Padded(Bytes b, size_t size) {
  // The larger length wins, so padding never truncates an image.
  b.resize(std::max(b.size(), size), '\0');
  return b;
}

Bytes Code(uint8_t variant) {
  // The explicit length 20 keeps the 00h byte inside the literal, which would otherwise end the
  // string there. The whole sequence is 24 bytes, with `variant` at index 3.
  return Bytes("\xB4\x09\xBA") + static_cast<char>(variant) +
         Bytes("\x01\xCD\x21\xB8\x00\x4C\xCD\x21\xC3\x55\x89\xE5\x83\xEC\x08\xC7\x46\xFE\x90\x90", 20);
}

Bytes Com(const Bytes& head, size_t codeAt, uint8_t variant, size_t size) {
  Bytes b = head;
  PutBytes(b, codeAt, Code(variant));
  // At least 16 zero bytes follow the 24 bytes of code, even when `size` is smaller.
  return Padded(b, std::max<size_t>(size, codeAt + 40));
}

Bytes Chain(const std::vector<int>& distances, uint8_t variant, size_t start, Bytes head) {
  Bytes b = head;
  size_t at = start;
  for (int distance : distances) {
    // A distance counts from the end of its jump. With start 0, {5, 80h} gives EB 05 at 0 and E9
    // 80 00 at 7, and the code lands at 7 + 3 + 128 = 138. Distances must not exceed FFFFh, since
    // only 16 bits are stored while `at` moves by the full value.
    if (distance < 0x80) {
      Put8(b, at, 0xEB);
      Put8(b, at + 1, static_cast<uint32_t>(distance));
      at += 2 + static_cast<size_t>(distance);
    } else {
      Put8(b, at, 0xE9);
      Put16(b, at + 1, static_cast<uint32_t>(distance));
      at += 3 + static_cast<size_t>(distance);
    }
  }
  PutBytes(b, at, Code(variant));
  return Padded(b, at + 40);
}

Bytes Noise(size_t size, uint32_t seed) {
  Bytes b(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the low bits of such a generator repeat after short periods.
    b[i] = static_cast<char>(seed >> 16);
  }
  return b;
}

Bytes Mz(uint16_t paragraphs, uint16_t cs, uint16_t ip, size_t size, uint32_t newHeader) {
  Bytes b(size, '\0');
  PutBytes(b, 0, "MZ");
  // Length modulo 512, then pages rounded up: 1000 bytes give 488 and 2.
  Put16(b, 0x02, size % 512);
  Put16(b, 0x04, static_cast<uint32_t>((size + 511) / 512));
  Put16(b, 0x08, paragraphs);
  Put16(b, 0x14, ip);
  Put16(b, 0x16, cs);
  Put32(b, 0x3C, newHeader);
  return b;
}

size_t DosEntry(uint16_t paragraphs, uint16_t cs, uint16_t ip) {
  size_t sum = paragraphs * 16u + cs * 16u + ip;
  // For example, 2 paragraphs with CS FFF0h and IP 100h add up to 100020h, which becomes 20h.
  return sum >= 0x100000 ? sum - 0x100000 : sum;
}

Bytes DosWithCode(uint16_t paragraphs, uint16_t cs, uint16_t ip, uint8_t variant) {
  size_t entry = DosEntry(paragraphs, cs, ip);
  Bytes b = Mz(paragraphs, cs, ip, entry + 64);
  // The code overwrites what Mz wrote, so an entry of 10h would replace the IP and CS fields.
  PutBytes(b, entry, Code(variant));
  return b;
}

Bytes Ne(uint16_t cs, uint16_t ip, const std::vector<uint16_t>& sectors, bool selfLoading, size_t size) {
  Bytes b = Mz(4, 0, 0, size, 0x80);
  PutBytes(b, 0x80, "NE");
  Put8(b, 0x80 + 0x0D, selfLoading ? 0x08 : 0);
  Put16(b, 0x80 + 0x14, ip);
  Put16(b, 0x80 + 0x16, cs);
  Put16(b, 0x80 + 0x1C, static_cast<uint32_t>(sectors.size()));
  Put16(b, 0x80 + 0x22, 0x40);
  Put16(b, 0x80 + 0x32, 4);
  // Entries are 8 bytes from C0h, and only the sector word is set. With shift 4, sector 10h means
  // file offset 100h.
  for (size_t i = 0; i < sectors.size(); ++i) Put16(b, 0x80 + 0x40 + 8 * i, sectors[i]);
  return Padded(b, size);
}

Bytes Pe(uint32_t entryRva, const std::vector<Section>& sections, size_t size) {
  Bytes b = Mz(4, 0, 0, size, 0x80);
  const size_t h = 0x80;
  PutBytes(b, h, Bytes("PE\0\0", 4));
  Put16(b, h + 4, 0x14C);
  Put16(b, h + 6, static_cast<uint32_t>(sections.size()));
  Put16(b, h + 0x14, 0xE0);
  Put16(b, h + 0x16, 0x0102);
  Put16(b, h + 0x18, 0x10B);
  Put32(b, h + 0x28, entryRva);
  Put32(b, h + 0x34, 0x400000);
  Put32(b, h + 0x38, 0x1000);
  Put32(b, h + 0x3C, 0x200);
  Put16(b, h + 0x40, 4);
  Put32(b, h + 0x50, 0x10000);
  Put32(b, h + 0x54, 0x200);
  Put16(b, h + 0x5C, 3);
  Put32(b, h + 0x74, 16);
  // The table starts at 178h, so three 40-byte entries end at 1F0h, within the 200h header bytes
  // declared above; a fourth would not fit.
  size_t table = h + 24 + 0xE0;
  for (size_t i = 0; i < sections.size(); ++i) {
    size_t s = table + 40 * i;
    PutBytes(b, s, ".text");
    Put32(b, s + 8, sections[i].rawSize);
    Put32(b, s + 12, sections[i].virtualAddress);
    Put32(b, s + 16, sections[i].rawSize);
    Put32(b, s + 20, sections[i].rawPointer);
    Put32(b, s + 36, 0x60000020);
  }
  return Padded(b, size);
}

Output RunCommand(const std::string& command) {
  Output result;
  // The redirection merges stderr into the captured text; in a compound command it would cover the
  // last command only.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  int status = pclose(pipe);
  // A failed popen or a shell ended by a signal both yield -1, which no normal exit can return.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HaveTools() { return RunCommand("which yara yarac clamscan").exitCode == 0; }

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ToolRun Checked(const std::string& command) {
  ToolRun run;
  // Assigns the base fields only; `warned` is derived from the text afterwards.
  static_cast<Output&>(run) = RunCommand(command);
  run.warned = run.out.find("warning") != std::string::npos;
  return run;
}

}  // namespace

ToolRun YaraCompile(const std::string& rule, const std::string& compiled) {
  return Checked("yarac --fail-on-warnings " + Quoted(rule) + " " + Quoted(compiled));
}

ToolRun YaraScan(const std::string& rule, const std::string& target) {
  return Checked("yara --fail-on-warnings -r " + Quoted(rule) + " " + Quoted(target));
}

std::set<std::string> Found(const std::string& out, const std::regex& line) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    // `line` needs a first capture group holding the path. Equal file names from different
    // directories merge into one entry.
    found.insert(fs::path((*it)[1].str()).filename().string());
  }
  return found;
}

std::string KindText(signature::FileKind kind) {
  switch (kind) {
    case signature::FileKind::Com:
      return "is a normal/COM file";
    case signature::FileKind::DosExe:
      return "is a DOS executable";
    case signature::FileKind::Linear:
      return "is a linear executable";
    case signature::FileKind::NewExe:
      return "is a new executable";
    case signature::FileKind::Portable:
      return "is a portable executable";
  }
  return "";
}

}  // namespace sigtest
