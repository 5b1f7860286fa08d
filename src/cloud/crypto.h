#pragma once
// The few cryptographic primitives the service needs, all from OpenSSL: random bytes from the
// system's CSPRNG, SHA-256 and a comparison whose time does not depend on where two values differ.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cloud {

using Bytes = std::vector<std::uint8_t>;

// `count` bytes from OpenSSL's RAND_bytes. Throws std::runtime_error if the generator cannot be
// seeded; a service that cannot make unpredictable tokens must not hand any out.
Bytes randomBytes(std::size_t count);

// RFC 4648 base64url without padding: safe in URLs, paths and headers as it stands.
std::string base64Url(const Bytes& bytes);

// True when every character belongs to the base64url alphabet (and the text is not empty).
bool isBase64Url(std::string_view text);

// The 32-byte SHA-256 digest of `text`.
Bytes sha256(std::string_view text);

// Equal length and equal content, in time that depends only on the length (CRYPTO_memcmp).
bool constantTimeEqual(const Bytes& a, const Bytes& b);

}  // namespace cloud
