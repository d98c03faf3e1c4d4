// SHA-256 from libcrypto (OpenSSL's EVP interface). Where the build names the
// library (VNX_CRYPTO_LIBRARY), it is loaded when a run first hashes: loading
// and relocating it would slow the start of every run, most of which write no
// report. Elsewhere it is linked in.
#include <openssl/evp.h>

#include <optional>

#include "platform/platform.h"
#include "platform/sha256.h"

namespace platform {
namespace {

struct CryptoCalls {
  decltype(&EVP_MD_CTX_new) newContext = nullptr;
  decltype(&EVP_MD_CTX_free) freeContext = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) finish = nullptr;
};

#ifdef VNX_CRYPTO_LIBRARY
std::optional<CryptoCalls> LoadCrypto() {
  void* library = LoadSystemLibrary(VNX_CRYPTO_LIBRARY);
  CryptoCalls calls;
  auto find = [library](const char* name, auto& function) { return FindSystemLibraryFunction(library, name, function); };
  if (library == nullptr || !find("EVP_MD_CTX_new", calls.newContext) || !find("EVP_MD_CTX_free", calls.freeContext) ||
      !find("EVP_sha256", calls.sha256) || !find("EVP_DigestInit_ex", calls.init) ||
      !find("EVP_DigestUpdate", calls.update) || !find("EVP_DigestFinal_ex", calls.finish)) {
    return std::nullopt;
  }
  return calls;
}
#else
std::optional<CryptoCalls> LoadCrypto() {
  return CryptoCalls{&EVP_MD_CTX_new,    &EVP_MD_CTX_free,  &EVP_sha256,
                     &EVP_DigestInit_ex, &EVP_DigestUpdate, &EVP_DigestFinal_ex};
}
#endif

// Loaded once, by whichever thread asks first; null when the library cannot be loaded.
const CryptoCalls* Crypto() {
  static const std::optional<CryptoCalls> calls = LoadCrypto();
  return calls ? &*calls : nullptr;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  const CryptoCalls* crypto = Crypto();
  state_->context = crypto != nullptr ? crypto->newContext() : nullptr;
  state_->failed = state_->context == nullptr || crypto->init(state_->context, crypto->sha256(), nullptr) != 1;
}

Sha256::~Sha256() {
  if (state_->context != nullptr) Crypto()->freeContext(state_->context);
}

void Sha256::update(std::span<const uint8_t> bytes) {
  if (state_->failed || bytes.empty()) return;
  state_->failed = Crypto()->update(state_->context, bytes.data(), bytes.size()) != 1;
}

std::optional<Sha256::Digest> Sha256::finish() {
  Digest digest{};
  unsigned int size = 0;
  if (state_->failed || Crypto()->finish(state_->context, digest.data(), &size) != 1 || size != digest.size()) {
    state_->failed = true;
    return std::nullopt;
  }
  state_->failed = true;  // spent
  return digest;
}

}  // namespace platform
