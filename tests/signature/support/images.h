// Executable images the signature tests build (COM, DOS MZ, NE, PE with chosen header
// fields), and the scanners they run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "signature/signature_run.h"

namespace sigtest {

using Bytes = std::string;

void Put8(Bytes& b, size_t at, uint32_t v);

void Put16(Bytes& b, size_t at, uint32_t v);

void Put32(Bytes& b, size_t at, uint32_t v);

void PutBytes(Bytes& b, size_t at, const Bytes& bytes);

Bytes Padded(Bytes b, size_t size);

// Start-up code that the groups look for; `variant` changes one byte of it.
Bytes Code(uint8_t variant = 0x10);

Bytes Com(const Bytes& head, size_t codeAt, uint8_t variant = 0x10, size_t size = 0);

// Short (EBh) or near (E9h) jumps one after the other, then the code.
Bytes Chain(const std::vector<int>& distances, uint8_t variant, size_t start = 0, Bytes head = "");

// Bytes that look like code and data, the same for the same seed.
Bytes Noise(size_t size, uint32_t seed);

// A DOS executable: header of `paragraphs` * 16 bytes, CS:IP, code at the entry.
Bytes Mz(uint16_t paragraphs, uint16_t cs, uint16_t ip, size_t size, uint32_t newHeader = 0);

// Real mode wraps at 1 MB, once.
size_t DosEntry(uint16_t paragraphs, uint16_t cs, uint16_t ip);

Bytes DosWithCode(uint16_t paragraphs, uint16_t cs, uint16_t ip, uint8_t variant = 0x10);

// An NE file: header at 80h, segment table at header + 40h, sector shift 4.
Bytes Ne(uint16_t cs, uint16_t ip, const std::vector<uint16_t>& sectors, bool selfLoading, size_t size);

struct Section {
  uint32_t virtualAddress;
  uint32_t rawPointer;
  uint32_t rawSize = 0x400;
};

// A PE32 file with a plausible header: header at 80h, file alignment 200h.
Bytes Pe(uint32_t entryRva, const std::vector<Section>& sections, size_t size);

struct Output {
  int exitCode = -1;
  std::string out;
};

Output RunCommand(const std::string& command);

bool HaveTools();

// yarac and yara with every warning a failure (never -w): the exit code is 0
// only when no warning was given, and `warned` says whether one was printed.
struct ToolRun : Output {
  bool warned = false;
};
ToolRun YaraCompile(const std::string& rule, const std::string& compiled);
// One target: a file, or a directory scanned recursively.
ToolRun YaraScan(const std::string& rule, const std::string& target);

struct File {
  std::string name;
  Bytes bytes;
};

// The program's per-file text for the run's kind.
std::string KindText(signature::FileKind kind);

std::set<std::string> Found(const std::string& out, const std::regex& line);

}  // namespace sigtest
