// The common instructions read straight from their bytes give exactly what
// the disassembler gives: length, flow and every operand, for every opcode,
// addressing form and prefix the quick reading takes, in each mode.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decode/common_layout.h"
#include "decode/decoder.h"

namespace {

using decode::Instruction;
using decode::Mode;

using Window = std::array<uint8_t, decode::MaxInstructionLength>;

std::string Hex(const Window& window) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : window) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
    text += ' ';
  }
  return text;
}

std::string Facts(const Instruction& instruction) {
  std::string text = "length " + std::to_string(instruction.length) + " flow " +
                     std::to_string(static_cast<int>(instruction.flow));
  for (uint8_t i = 0; i < instruction.operandCount; ++i) {
    const decode::OperandBytes& operand = instruction.operands[i];
    text += " [" + std::to_string(static_cast<int>(operand.kind)) + " " + std::to_string(operand.offset) + "+" +
            std::to_string(operand.size) + "]";
  }
  return text;
}

// The disassembler's answer: asked with the text, which the quick reading never gives.
bool SameAsDisassembler(decode::Decoder& decoder, const Window& window, Mode mode, std::string& problem) {
  std::optional<Instruction> quick = decode::CommonLayout(window.data(), mode);
  if (!quick) return true;
  Instruction full = decoder.decode(window, 0x100, true);
  bool same = quick->length == full.length && quick->flow == full.flow && quick->hasTarget == full.hasTarget &&
              quick->operandCount == full.operandCount;
  for (uint8_t i = 0; same && i < full.operandCount; ++i) {
    same = quick->operands[i].kind == full.operands[i].kind && quick->operands[i].offset == full.operands[i].offset &&
           quick->operands[i].size == full.operands[i].size;
  }
  if (!same) problem = Hex(window) + "(" + full.text + "): " + Facts(*quick) + " instead of " + Facts(full);
  return same;
}

std::vector<std::vector<uint8_t>> PrefixSets(Mode mode) {
  std::vector<std::vector<uint8_t>> sets = {{}, {0x66}, {0x67}, {0x66, 0x67}, {0x2E}, {0x64, 0x66}};
  if (mode == Mode::Bits64) {
    for (uint8_t rex : {0x40, 0x41, 0x44, 0x48, 0x4C, 0x4F}) sets.push_back({rex});
    sets.push_back({0x66, 0x48});
    sets.push_back({0x67, 0x41});
    sets.push_back({0x48, 0x66});  // a REX prefix before another prefix
  }
  return sets;
}

TEST(CommonLayout, GivesWhatTheDisassemblerGivesForEveryOpcodeAndAddressingForm) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  for (Mode mode : {Mode::Bits16, Mode::Bits32, Mode::Bits64}) {
    decode::Decoder decoder(mode);
    std::vector<std::string> problems;
    for (const std::vector<uint8_t>& prefixes : PrefixSets(mode)) {
      for (int map = 0; map < 2; ++map) {
        for (int opcode = 0; opcode < 256; ++opcode) {
          for (int modrm = 0; modrm < 256; ++modrm) {
            bool sibMatters = (modrm >> 6) != 3 && (modrm & 7) == 4;
            for (uint8_t sib : {0x24, 0x25, 0xE5}) {
              if (!sibMatters && sib != 0x24) break;
              for (uint8_t filler : {0x00, 0x5A}) {
                Window window;
                window.fill(filler);
                size_t at = 0;
                for (uint8_t prefix : prefixes) window[at++] = prefix;
                if (map == 1) window[at++] = 0x0F;
                window[at++] = static_cast<uint8_t>(opcode);
                window[at++] = static_cast<uint8_t>(modrm);
                window[at] = sib;
                std::string problem;
                if (!SameAsDisassembler(decoder, window, mode, problem) && problems.size() < 20) problems.push_back(problem);
              }
            }
          }
        }
      }
    }
    SCOPED_TRACE(static_cast<int>(mode));
    std::string listed;
    for (const std::string& problem : problems) listed += problem + "\n";
    EXPECT_TRUE(problems.empty()) << listed;
  }
}

TEST(CommonLayout, GivesWhatTheDisassemblerGivesForRandomBytes) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  std::mt19937 random(30);
  for (Mode mode : {Mode::Bits16, Mode::Bits32, Mode::Bits64}) {
    decode::Decoder decoder(mode);
    std::vector<std::string> problems;
    for (int i = 0; i < 200000; ++i) {
      Window window;
      for (uint8_t& byte : window) byte = static_cast<uint8_t>(random());
      std::string problem;
      if (!SameAsDisassembler(decoder, window, mode, problem) && problems.size() < 20) problems.push_back(problem);
    }
    SCOPED_TRACE(static_cast<int>(mode));
    std::string listed;
    for (const std::string& problem : problems) listed += problem + "\n";
    EXPECT_TRUE(problems.empty()) << listed;
  }
}

}  // namespace
