// Speed of the decoder on random bytes: walks a buffer of random bytes one
// instruction after the other in each mode, as the operand-aware comparison
// does, and prints the nanoseconds per instruction (best of the rounds), the
// same for the comparison's sweep (block by block, with the operand marks),
// and the share of instructions that the quick reading leaves to the
// disassembler.
//
//   vnx_decode_speed [MiB] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "decode/code_sweep.h"
#include "decode/common_layout.h"
#include "decode/decoder.h"

namespace {

struct Walk {
  size_t instructions = 0;
  size_t left = 0;  // left to the disassembler
  uint64_t checksum = 0;
};

Walk DecodeAll(decode::Decoder& decoder, std::span<const uint8_t> bytes) {
  Walk walk;
  for (size_t at = 0; at < bytes.size();) {
    decode::Instruction instruction = decoder.decode(bytes.subspan(at), static_cast<int64_t>(at));
    walk.checksum += instruction.length + static_cast<uint64_t>(instruction.flow) + instruction.operandCount;
    ++walk.instructions;
    at += instruction.length;
  }
  return walk;
}

size_t LeftToDisassembler(decode::Decoder& decoder, std::span<const uint8_t> bytes, decode::Mode mode) {
  size_t left = 0;
  for (size_t at = 0; at + decode::MaxInstructionLength <= bytes.size();) {
    decode::Instruction instruction;
    if (!decode::CommonLayout(bytes.data() + at, mode, static_cast<int64_t>(at), instruction)) {
      ++left;
      instruction = decoder.decode(bytes.subspan(at), static_cast<int64_t>(at));
    }
    at += instruction.length;
  }
  return left;
}

// Walks the bytes as the comparison does, in blocks of 4096 with 16 bytes
// after each; gives the nanoseconds the walk took.
double SweepAll(decode::Mode mode, std::span<const uint8_t> bytes) {
  constexpr size_t Block = 4096;
  decode::CodeSweep sweep(mode, 0, false);
  auto start = std::chrono::steady_clock::now();
  for (size_t base = 0; base < bytes.size(); base += Block) {
    size_t count = std::min(Block, bytes.size() - base);
    sweep.walk(bytes.subspan(base, std::min(count + 16, bytes.size() - base)), static_cast<int32_t>(base),
               static_cast<int32_t>(count));
  }
  std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

const char* ModeName(decode::Mode mode) {
  switch (mode) {
    case decode::Mode::Bits16:
      return "16-bit";
    case decode::Mode::Bits32:
      return "32-bit";
    case decode::Mode::Bits64:
      break;
  }
  return "64-bit";
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<uint8_t> bytes(mebibytes << 20);
  std::mt19937_64 random(2026);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  std::printf("%-7s %12s %10s %10s %8s\n", "mode", "instructions", "ns/instr", "sweep", "left");
  for (decode::Mode mode : {decode::Mode::Bits16, decode::Mode::Bits32, decode::Mode::Bits64}) {
    decode::Decoder decoder(mode);
    double best = 1e30;
    double sweepBest = 1e30;
    Walk walk;
    for (int round = 0; round < rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      walk = DecodeAll(decoder, bytes);
      std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
      best = std::min(best, elapsed.count() / static_cast<double>(walk.instructions));
      sweepBest = std::min(sweepBest, SweepAll(mode, bytes) / static_cast<double>(walk.instructions));
    }
    size_t left = LeftToDisassembler(decoder, bytes, mode);
    std::printf("%-7s %12zu %10.1f %10.1f %7.2f%%  (checksum %llu)\n", ModeName(mode), walk.instructions, best,
                sweepBest,
                100.0 * static_cast<double>(left) / static_cast<double>(walk.instructions),
                static_cast<unsigned long long>(walk.checksum));
  }
  return 0;
}
