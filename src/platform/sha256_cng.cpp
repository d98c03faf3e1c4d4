// SHA-256 from Windows' own cryptography (CNG, bcrypt.dll).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "platform/sha256.h"

namespace platform {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;
};

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.failed = !Succeeded(BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
             !Succeeded(BCryptCreateHash(s.algorithm, &s.hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

// CNG takes at most 4 GiB - 1 in one call: larger spans go in pieces.
void Sha256::update(std::span<const uint8_t> bytes) {
  while (!state_->failed && !bytes.empty()) {
    size_t take = std::min<size_t>(bytes.size(), std::numeric_limits<ULONG>::max());
    state_->failed = !Succeeded(
        BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(take), 0));
    bytes = bytes.subspan(take);
  }
}

std::optional<Sha256::Digest> Sha256::finish() {
  Digest digest{};
  bool done = !state_->failed &&
              Succeeded(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  state_->failed = true;  // spent
  if (!done) return std::nullopt;
  return digest;
}

}  // namespace platform
