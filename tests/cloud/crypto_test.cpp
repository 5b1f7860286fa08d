/*
 * Checks the hashing, encoding, comparison and random-byte helpers against fixed vectors and
 * against each other. Digests are compared as base64url text, so a broken encoder fails the digest
 * test too.
 */
#include "cloud/crypto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace cloud {
namespace {

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(Base64Url, MatchesTheRfcVectorsWithTheUrlAlphabetAndNoPadding) {
  // Lengths 0 to 6 cover each remainder modulo 3: one leftover byte gives two characters, two give
  // three. The last case, fb ff bf, splits into the six-bit values 62, 63, 62, 63, hence "-_-_".
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {bytesOf(""), ""},
      {bytesOf("f"), "Zg"},
      {bytesOf("fo"), "Zm8"},
      {bytesOf("foo"), "Zm9v"},
      {bytesOf("foob"), "Zm9vYg"},
      {bytesOf("fooba"), "Zm9vYmE"},
      {bytesOf("foobar"), "Zm9vYmFy"},
      {Bytes{0xfb, 0xff, 0xbf}, "-_-_"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(base64Url(input), expected);
    // Empty input encodes to empty text, which isBase64Url rejects, so that case is exempt.
    EXPECT_TRUE(expected.empty() || isBase64Url(expected));
  }
  for (const char* bad : {"", "abc=", "a+b", "a/b", "a b", "ü"}) {
    EXPECT_FALSE(isBase64Url(bad)) << bad;
  }
}

TEST(Sha256, MatchesTheKnownDigest) {
  // Known digests, the empty text's among them, and each one again after another: a digest
  // starts from nothing whatever was hashed before on the thread.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(base64Url(sha256("abc")), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    EXPECT_EQ(base64Url(sha256("")), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
  }
}

TEST(Sha256, ThreadsHashingAtOnceGetTheSameDigests) {
  std::vector<Bytes> expected;
  for (int i = 0; i < 64; ++i) {
    // Filled before any thread starts and only read afterwards, so the threads share it without a
    // lock.
    expected.push_back(sha256("token-" + std::to_string(i)));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int n = 0; n < 2000; ++n) {
        if (sha256("token-" + std::to_string(n % 64)) != expected[static_cast<std::size_t>(n % 64)]) {
          ++wrong;
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ConstantTimeEqual, ComparesLengthAndEveryByte) {
  const Bytes a = sha256("a");
  Bytes lastDiffers = a;
  // Flips one bit of the last byte, which a comparison that stopped early would miss.
  lastDiffers.back() ^= 1;
  EXPECT_TRUE(constantTimeEqual(a, sha256("a")));
  EXPECT_FALSE(constantTimeEqual(a, lastDiffers));
  EXPECT_FALSE(constantTimeEqual(a, Bytes(a.begin(), a.end() - 1)));
  EXPECT_FALSE(constantTimeEqual(a, Bytes{}));
}

TEST(RandomBytes, GivesTheLengthAskedAndDoesNotRepeat) {
  std::set<Bytes> seen;
  for (int i = 0; i < 100; ++i) {
    const Bytes b = randomBytes(32);
    ASSERT_EQ(b.size(), 32u);
    // insert reports false for a value already in the set, so a repeated draw fails here.
    EXPECT_TRUE(seen.insert(b).second);
  }
}

}  // namespace
}  // namespace cloud
