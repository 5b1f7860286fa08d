#pragma once
// Who a request is from when it reaches us through our own proxies (the balancer in front of the
// instances): the connecting peer is then the proxy, and the client is named in the
// X-Forwarded-For header the proxies append to. The header is believed only from peers the
// operator named, since anyone else can write anything into it.
//
// From a trusted peer the client is the rightmost address of the header that is not itself a
// trusted proxy (each proxy appends who it heard from, so everything left of that is the
// client's own say); when every address is trusted, the leftmost. A header that is not a plain
// list of addresses names no one, and the peer stands. From any other peer the header is ignored.
//
// Threads: read-only once made; use from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/http_message.h"

namespace cloud {

class TrustedProxies {
 public:
  TrustedProxies() = default;  // trusts no one

  // "CIDR[,CIDR...]": IPv4 (10.0.0.0/8) or IPv6 (fd00::/8) networks; a bare address is one host.
  // std::nullopt and a reason naming the bad entry when one is not a network.
  static std::optional<TrustedProxies> parse(std::string_view list, std::string* error);

  bool empty() const { return networks_.empty(); }
  bool trusts(std::string_view address) const;

  // The client's address, from the peer's and the X-Forwarded-For header's (all of its lines
  // joined, in order; empty when absent).
  std::string clientOf(std::string_view peer, std::string_view forwardedFor) const;
  // The same, from a request's connecting peer (remoteAddress) and headers.
  std::string clientOf(const HttpRequest& request) const;

 private:
  struct Network {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
    int prefix = 0;  // leading bits that must match
  };

  std::vector<Network> networks_;
};

}  // namespace cloud
