#include "cloud/trusted_proxies.h"

#include <gtest/gtest.h>

namespace cloud {
namespace {

TEST(TrustedProxies, TheClientIsTheNearestAddressNoTrustedProxyWrote) {
  std::string error;
  const auto proxies = TrustedProxies::parse("10.0.0.0/8, 192.168.1.7, fd00::/8", &error);
  ASSERT_TRUE(proxies) << error;
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* client;
  };
  const Case cases[] = {
      // From a peer that is not ours, the header is anyone's word: ignored.
      {"203.0.113.9", "198.51.100.1", "203.0.113.9"},
      {"10.1.2.3", "", "10.1.2.3"},
      {"10.1.2.3", "198.51.100.1", "198.51.100.1"},
      // Each proxy appends who it heard from: right to left, the first address not ours.
      {"10.1.2.3", "6.6.6.6, 198.51.100.1, 10.9.9.9", "198.51.100.1"},
      {"192.168.1.7", "198.51.100.1,192.168.1.7", "198.51.100.1"},
      {"192.168.1.8", "198.51.100.1", "192.168.1.8"},
      // Every address ours: the leftmost, the first proxy's own peer.
      {"10.1.2.3", "10.0.0.5, 10.0.0.6", "10.0.0.5"},
      // IPv6 peers and clients; an IPv4 peer as a dual-stack socket reports it.
      {"fd00::1", "2001:db8::7", "2001:db8::7"},
      {"fd00::1", "2001:db8::7, fd12::3", "2001:db8::7"},
      {"fe80::1", "2001:db8::7", "fe80::1"},
      {"::ffff:10.1.2.3", "198.51.100.1", "198.51.100.1"},
      // Not a list of addresses: it names no one, and the peer stands.
      {"10.1.2.3", "198.51.100.1, unknown", "10.1.2.3"},
      {"10.1.2.3", "198.51.100.1:4711", "10.1.2.3"},
      {"10.1.2.3", "198.51.100.1,,10.0.0.5", "10.1.2.3"},
      {"10.1.2.3", " , ", "10.1.2.3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proxies->clientOf(c.peer, c.forwardedFor), c.client) << c.peer << " / " << c.forwardedFor;
  }
  EXPECT_EQ(TrustedProxies().clientOf("10.1.2.3", "198.51.100.1"), "10.1.2.3") << "no proxies: no header";
}

TEST(TrustedProxies, PrefixesMatchBitByBitAndBadEntriesAreNamed) {
  std::string error;
  const auto proxies = TrustedProxies::parse("172.16.0.0/12,2001:db8:ab00::/40,0.0.0.0/0", &error);
  ASSERT_TRUE(proxies) << error;
  EXPECT_TRUE(proxies->trusts("172.31.255.255"));
  EXPECT_TRUE(proxies->trusts("8.8.8.8")) << "/0 takes every IPv4 address";
  EXPECT_TRUE(proxies->trusts("2001:db8:abff::1"));
  EXPECT_FALSE(proxies->trusts("2001:db8:ac00::1"));
  EXPECT_FALSE(proxies->trusts("::1")) << "an IPv4 network holds no IPv6 address";
  const auto hosts = TrustedProxies::parse("10.1.2.3/8", &error);
  ASSERT_TRUE(hosts);
  EXPECT_TRUE(hosts->trusts("10.200.0.1")) << "host bits of a network are dropped";

  for (const char* bad : {"10.0.0.0/33", "fd00::/129", "10.0.0/8", "proxy.local", "10.0.0.0/", "10.0.0.0/8x",
                          "10.0.0.0/-1", "10.0.0.0/8,"}) {
    error.clear();
    EXPECT_FALSE(TrustedProxies::parse(bad, &error)) << bad;
    EXPECT_NE(error.find("is not an IPv4 or IPv6 network"), std::string::npos) << bad << ": " << error;
  }
}

}  // namespace
}  // namespace cloud
