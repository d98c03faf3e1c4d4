// The parts of SHA-256 that are the same whichever library hashes.
#include "platform/sha256.h"

namespace platform {

std::string DigestHex(const Sha256::Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digest) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  Sha256 hash;
  hash.update(bytes);
  std::optional<Sha256::Digest> digest = hash.finish();
  return digest ? DigestHex(*digest) : std::string();
}

}  // namespace platform
