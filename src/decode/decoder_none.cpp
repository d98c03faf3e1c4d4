// The decoder of a build without the disassembler: nothing decodes.
#include "decode/decoder.h"

namespace decode {

bool DecodingAvailable() { return false; }

Text DecoderName() { return {}; }

Decoder::Decoder(Mode mode) : mode_(mode) {}
Decoder::~Decoder() = default;

void Decoder::decode(std::span<const uint8_t>, int64_t, Instruction& instruction, bool withText) {
  instruction = Instruction();
  if (withText) instruction.text = "(bad)";
}

Instruction Decoder::decode(std::span<const uint8_t> bytes, int64_t address, bool withText) {
  Instruction instruction;
  decode(bytes, address, instruction, withText);
  return instruction;
}

}  // namespace decode
