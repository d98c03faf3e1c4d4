// SHA-256 (FIPS 180-4), fed in pieces: the written reports name each compared
// file by its digest, and files may be far larger than memory allows reading whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  void update(std::span<const uint8_t> bytes);
  // The digest of everything fed so far; the object is spent afterwards.
  Digest finish();

 private:
  void compressBlock(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_{};
  size_t pendingCount_ = 0;
  uint64_t totalBytes_ = 0;
};

// 64 lower-case hexadecimal digits.
std::string DigestHex(const Sha256::Digest& digest);
std::string Sha256Hex(std::span<const uint8_t> bytes);
