// The decoder of a build without the disassembler: nothing decodes.
#include "decode/decoder.h"

namespace decode {

bool DecodingAvailable() { return false; }

Text DecoderName() { return {}; }

Decoder::Decoder(Mode mode) : mode_(mode) {}
Decoder::~Decoder() = default;

Instruction Decoder::decode(std::span<const uint8_t>, int64_t, bool withText) {
  Instruction invalid;
  if (withText) invalid.text = "(bad)";
  return invalid;
}

}  // namespace decode
