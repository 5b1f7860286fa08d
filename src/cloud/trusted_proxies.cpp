/*
 * Works out which address a request came from when proxies may stand in front of the server. A
 * comma-separated list of networks is parsed once into masked prefixes, and an address is trusted
 * when it falls inside one of them. The X-Forwarded-For value counts only if the connecting peer
 * is itself trusted; it is then read from its right end until an address outside the networks
 * turns up. Configuration, peer and header entries all go through the same address parser, so they
 * compare alike.
 */
#include "cloud/trusted_proxies.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <charconv>

namespace cloud {

namespace {

// An IPv4 address fills only the first four bytes and leaves the rest zero, so bytes are
// comparable only between addresses with the same v6 flag.
struct Address {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};
};

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// A plain IPv4 or IPv6 address; an IPv4 address written as IPv6 (::ffff:a.b.c.d, as a
// dual-stack socket reports IPv4 peers) counts as the IPv4 address.
std::optional<Address> parseAddress(std::string_view text) {
  if (text.empty() || text.size() > INET6_ADDRSTRLEN) {
    return std::nullopt;
  }
  // inet_pton needs a terminating null, which a string_view doesn't promise.
  const std::string copy(text);
  Address a;
  if (inet_pton(AF_INET, copy.c_str(), a.bytes.data()) == 1) {
    return a;
  }
  in6_addr six{};
  if (inet_pton(AF_INET6, copy.c_str(), &six) != 1) {
    return std::nullopt;
  }
  if (IN6_IS_ADDR_V4MAPPED(&six)) {
    std::copy(six.s6_addr + 12, six.s6_addr + 16, a.bytes.begin());
    return a;
  }
  a.v6 = true;
  std::copy(six.s6_addr, six.s6_addr + 16, a.bytes.begin());
  return a;
}

}  // namespace

std::optional<TrustedProxies> TrustedProxies::parse(std::string_view list, std::string* error) {
  TrustedProxies proxies;
  // A blank list is valid and trusts nobody, whereas an empty entry within a list, as after a
  // trailing comma, fails the whole parse.
  if (trimBlanks(list).empty()) {
    return proxies;
  }
  for (bool more = true; more;) {
    const std::size_t comma = list.find(',');
    const std::string_view entry = trimBlanks(list.substr(0, comma));
    more = comma != std::string_view::npos;
    list = more ? list.substr(comma + 1) : std::string_view();
    const std::size_t slash = entry.find('/');
    const std::optional<Address> address = parseAddress(entry.substr(0, slash));
    // An IPv4 address written as IPv6 has v6 false here, so its prefix is counted out of 32, not
    // 128.
    const int bits = address && address->v6 ? 128 : 32;
    int prefix = bits;
    bool valid = address.has_value();
    if (valid && slash != std::string_view::npos) {
      const std::string_view length = entry.substr(slash + 1);
      const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), prefix);
      // The end check refuses trailing text such as "8x", and the range check refuses "-1", which
      // from_chars accepts for an int.
      valid = !length.empty() && ec == std::errc() && end == length.data() + length.size() && prefix >= 0 &&
              prefix <= bits;
    }
    if (!valid) {
      *error =
          "\"" + std::string(entry) + "\" is not an IPv4 or IPv6 network (such as 10.0.0.0/8 or fd00::/8)";
      return std::nullopt;
    }
    Network network{address->v6, address->bytes, prefix};
    // The host bits are dropped, so 10.1.2.3/8 means 10.0.0.0/8 as it would to a router.
    for (int bit = prefix; bit < bits; ++bit) {
      network.bytes[static_cast<std::size_t>(bit / 8)] &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
    }
    proxies.networks_.push_back(network);
  }
  return proxies;
}

bool TrustedProxies::trusts(std::string_view text) const {
  const std::optional<Address> address = parseAddress(trimBlanks(text));
  if (!address) {
    return false;
  }
  for (const Network& network : networks_) {
    if (network.v6 != address->v6) {
      continue;
    }
    bool inside = true;
    // A prefix of 0 compares no bits, so it matches every address of its family.
    for (int bit = 0; bit < network.prefix && inside; ++bit) {
      const auto byte = static_cast<std::size_t>(bit / 8);
      const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
      inside = (address->bytes[byte] & mask) == (network.bytes[byte] & mask);
    }
    if (inside) {
      return true;
    }
  }
  return false;
}

std::string TrustedProxies::clientOf(std::string_view peer, std::string_view forwardedFor) const {
  if (forwardedFor.empty() || !trusts(peer)) {
    return std::string(peer);
  }
  std::vector<std::string_view> hops;
  while (true) {
    const std::size_t comma = forwardedFor.find(',');
    const std::string_view hop = trimBlanks(forwardedFor.substr(0, comma));
    // One unreadable hop, even an empty one, discards the whole header.
    if (!parseAddress(hop)) {
      return std::string(peer);  // not a list of addresses: it names no one
    }
    hops.push_back(hop);
    if (comma == std::string_view::npos) {
      break;
    }
    forwardedFor.remove_prefix(comma + 1);
  }
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    if (!trusts(*hop)) {
      return std::string(*hop);
    }
  }
  // Every hop is trusted, so the farthest one is the answer; the loop above stored at least one.
  return std::string(hops.front());
}

std::string TrustedProxies::clientOf(const HttpRequest& request) const {
  if (networks_.empty()) {
    return std::string(request.remoteAddress);
  }
  // Several header lines are one list, in the order received (RFC 9110, 5.3).
  std::string forwarded;
  for (const HttpHeader& header : request.headers) {
    // The length test comes first because std::equal reads as many characters of the literal as
    // the name has.
    if (header.name.size() == 15 &&
        std::equal(header.name.begin(), header.name.end(), "x-forwarded-for",
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
      forwarded += forwarded.empty() ? "" : ",";
      forwarded += header.value;
    }
  }
  return clientOf(request.remoteAddress, forwarded);
}

}  // namespace cloud
