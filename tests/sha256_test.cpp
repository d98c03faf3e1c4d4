/*
 * Checks a SHA-256 implementation against known digests, compared as hex text. One test hashes a
 * table of inputs in single calls; the other feeds a million bytes through a running hash in
 * pieces, finishes it and converts the result to the same hex form. Both pass their strings
 * through one helper that turns them into byte spans.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::DigestHex;
using platform::Sha256;
using platform::Sha256Hex;

// The span points into the string and owns nothing, so the string must outlive the span.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

// Published test vectors (FIPS 180 examples, the NIST one-byte message), all
// byte values, and lengths around the padding's block boundary.
TEST(Sha256, KnownDigests) {
  // With 55 bytes, the 80h mark and the 8-byte length fill one 64-byte block exactly; from 56
  // bytes on the padding needs a second block.
  struct Case {
    std::string input;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"\xbd", "68325720aabd7c82f30f554b313d0570c95accbb7dc4b5aae11204c08ffe732b"},
      {AllByteValues(), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(Sha256Hex(Bytes(c.input)), c.digest);
  }
}

// Fed in uneven pieces, the digest is that of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string million(1000000, 'a');
  Sha256 hash;
  size_t at = 0;
  // Sizes run 1, 4, 13, 40, 121, 364, 93 and so on, staying between 1 and 1000, so pieces begin
  // and end at varied offsets within a block and the loop always advances.
  for (size_t piece = 1; at < million.size(); piece = piece * 3 % 1000 + 1) {
    size_t take = std::min(piece, million.size() - at);
    hash.update(Bytes(million).subspan(at, take));
    at += take;
  }
  std::optional<Sha256::Digest> digest = hash.finish();
  // Stops the test here if there is no digest, since the next line dereferences it.
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(DigestHex(*digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
