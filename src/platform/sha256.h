// SHA-256, fed in pieces: the written reports name each compared file by its
// digest, and files may be far larger than memory allows reading whole. The
// hashing itself is the system's or a kept library's (libcrypto on POSIX
// systems, CNG on Windows), never the program's own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const uint8_t> bytes);
  // The digest of everything fed so far, or nothing when the library failed
  // at any step; the object is spent afterwards.
  std::optional<Digest> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// 64 lower-case hexadecimal digits.
std::string DigestHex(const Sha256::Digest& digest);
// The digest of the bytes in hexadecimal; empty when the library failed.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace platform
