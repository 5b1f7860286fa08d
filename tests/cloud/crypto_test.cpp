/*
 * Checks the encoding, hashing, comparison and random helpers against fixed vectors and simple
 * properties; the tests share no state, but the digest check reads its result through base64Url,
 * so an encoder fault fails it too.
 */
#include "cloud/crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace cloud {
namespace {

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(Base64Url, MatchesTheRfcVectorsWithTheUrlAlphabetAndNoPadding) {
  // The last case reaches both URL-specific characters: fb ff bf splits into the 6-bit values 62,
  // 63, 62, 63, giving "-_-_".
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
    // Empty input encodes to an empty string, which isBase64Url rejects below, hence the
    // exception.
    EXPECT_TRUE(expected.empty() || isBase64Url(expected));
  }
  for (const char* bad : {"", "abc=", "a+b", "a/b", "a b", "ü"}) {
    EXPECT_FALSE(isBase64Url(bad)) << bad;
  }
}

TEST(Sha256, MatchesTheKnownDigest) {
  EXPECT_EQ(base64Url(sha256("abc")), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

TEST(ConstantTimeEqual, ComparesLengthAndEveryByte) {
  const Bytes a = sha256("a");
  Bytes lastDiffers = a;
  // Flipping one bit of the final byte catches a comparison that stops early.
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
    // insert reports false for a value already in the set; with 32 random bytes a chance repeat is
    // negligible.
    EXPECT_TRUE(seen.insert(b).second);
  }
}

}  // namespace
}  // namespace cloud
