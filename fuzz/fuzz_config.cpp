// The configuration file reader, through whole runs: VARNOXEL.CFG holds the
// fuzzed bytes and the command line leaves it switched on.
//
// Input: byte 0 chooses the command line; the rest is VARNOXEL.CFG.
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const std::string FileA = std::string("\xEB\x02\x90\x90\xB8\x00\x01\x90", 8);
const std::string FileB = std::string("\xEB\x02\x91\x90\xB8\x00\x01\x90", 8);

// Every list keeps the include file off, so that no entry can make the run write one.
std::vector<std::string> CommandLine(uint8_t selector) {
  switch (selector % 6) {
    case 0:
      return {"/NOPAS", "A.COM"};
    case 1:
      return {"/EXT", "/NOPAS", "A.COM", "B.COM"};
    case 2:
      return {"/EXT-", "/NOPAS", "/NOHEAD", "A.COM"};
    case 3:
      return {"/NOPAS", "/DIFF-", "/BIN-", "/OUTREPORT.TXT", "/OOVER", "A.COM"};
    case 4:
      return {"/EXT", "/NOPAS", "/NOHEAD", "/MACROj", "A.COM", "B.COM"};
    default:
      return {"/NOPAS", "/NONE-", "/NOCON", "A.COM", "B.COM"};
  }
}

bool IsConfigError(const std::string& tail) {
  // "\r\nError in configuration file line N:\r\n" message "\r\n\r\n", and nothing after it.
  const std::string head = "\r\nError in configuration file line ";
  size_t at = tail.rfind(head);
  if (at == std::string::npos || tail.size() < 4 || tail.compare(tail.size() - 4, 4, "\r\n\r\n") != 0) return false;
  size_t digits = at + head.size();
  size_t end = digits;
  while (end < tail.size() && tail[end] >= '0' && tail[end] <= '9') ++end;
  return end > digits && end - digits <= 5 && tail.compare(end, 3, ":\r\n") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vnxfuzz::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t selector = size > 0 ? data[0] : 0;
  std::string config = size > 1 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
  vnxfuzz::CleanDirectory({});
  vnxfuzz::WriteFile("A.COM", FileA);
  vnxfuzz::WriteFile("B.COM", FileB);
  vnxfuzz::WriteFile("VARNOXEL.CFG", config);
  std::vector<std::string> args = CommandLine(selector);
  bool redirected = selector % 6 == 3;
  vnxfuzz::RunOutcome outcome =
      vnxfuzz::RunChecked(args, {{"A.COM", FileA}, {"B.COM", FileB}, {"VARNOXEL.CFG", config}}, !redirected);
  switch (outcome.exitCode) {
    case 0:
    case 149:
      break;
    case 1:
      if (!IsConfigError(outcome.tail)) vnxfuzz::Fail("exit code 1 without the configuration error at the end", args);
      break;
    default:
      vnxfuzz::Fail("exit code " + std::to_string(outcome.exitCode) + " from a configuration file", args);
  }
  return 0;
}
