// SHA-256 from libcrypto (OpenSSL's EVP interface).
#include <openssl/evp.h>

#include "platform/sha256.h"

namespace platform {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  state_->failed = state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::update(std::span<const uint8_t> bytes) {
  if (state_->failed || bytes.empty()) return;
  state_->failed = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1;
}

std::optional<Sha256::Digest> Sha256::finish() {
  Digest digest{};
  unsigned int size = 0;
  if (state_->failed || EVP_DigestFinal_ex(state_->context, digest.data(), &size) != 1 || size != digest.size()) {
    state_->failed = true;
    return std::nullopt;
  }
  state_->failed = true;  // spent
  return digest;
}

}  // namespace platform
