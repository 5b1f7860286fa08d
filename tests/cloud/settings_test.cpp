#include "cloud/settings.h"

#include <gtest/gtest.h>

#include <map>

namespace cloud {
namespace {

struct SettingsCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // Empty when parsing must succeed; otherwise a piece of the error.
  std::string error;
  std::function<void(const ServiceSettings&)> check;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.name;
}

class SettingsParse : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsParse, ReadsFlagsAndEnvironment) {
  const SettingsCase& c = GetParam();
  const ParsedSettings parsed = parseSettings(c.args, [&](const char* name) -> const char* {
    const auto it = c.env.find(name);
    return it == c.env.end() ? nullptr : it->second.c_str();
  });
  if (c.error.empty()) {
    ASSERT_TRUE(parsed.ok) << parsed.error;
    c.check(parsed.settings);
  } else {
    EXPECT_FALSE(parsed.ok);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.error.find("hunter2"), std::string::npos) << "errors never echo a secret";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsParse,
    ::testing::Values(
        SettingsCase{"Defaults",
                     {},
                     {},
                     "",
                     [](const ServiceSettings& s) {
                       EXPECT_EQ(s.listenHost, "127.0.0.1");
                       EXPECT_EQ(s.listenPort, 8787);
                       EXPECT_EQ(s.database, "sqlite:candyworks-cloud.db");
                       EXPECT_EQ(s.maxBodyBytes, 65536u);
                       EXPECT_EQ(s.storeTimeoutMs, 2000);
                       EXPECT_EQ(s.trustedProxies, "");
                     }},
        SettingsCase{"FlagsWithSpaceAndEquals",
                     {"--listen", "0.0.0.0:9000", "--db=sqlite:/tmp/x.db", "--threads", "64"},
                     {},
                     "",
                     [](const ServiceSettings& s) {
                       EXPECT_EQ(s.listenHost, "0.0.0.0");
                       EXPECT_EQ(s.listenPort, 9000);
                       EXPECT_EQ(s.database, "sqlite:/tmp/x.db");
                       EXPECT_EQ(s.threads, 64);
                     }},
        SettingsCase{"Ipv6AndPortOnly",
                     {"--listen", "[::1]:0"},
                     {},
                     "",
                     [](const ServiceSettings& s) {
                       EXPECT_EQ(s.listenHost, "::1");
                       EXPECT_EQ(s.listenPort, 0);
                     }},
        SettingsCase{"EnvironmentAndFlagWins",
                     {"--signup-burst", "5"},
                     {{"CANDYWORKS_SIGNUP_BURST", "50"},
                      {"CANDYWORKS_DB", "postgresql://app:hunter2@db/candy"},
                      {"CANDYWORKS_TLS_CERT", "/etc/c.pem"},
                      {"CANDYWORKS_TLS_KEY", "/etc/k.pem"}},
                     "",
                     [](const ServiceSettings& s) {
                       EXPECT_EQ(s.signupBurst, 5);
                       // The environment is where a password may live.
                       EXPECT_EQ(s.database, "postgresql://app:hunter2@db/candy");
                       EXPECT_EQ(s.tlsKeyFile, "/etc/k.pem");
                     }},
        SettingsCase{"PasswordInUrlFlag", {"--db", "postgresql://app:hunter2@db/candy"}, {}, "password", {}},
        SettingsCase{
            "PasswordInKeywordFlag", {"--db", "postgresql://db/candy?password=hunter2"}, {}, "password", {}},
        SettingsCase{"PasswordInKeywordString",
                     {"--db", "host=db1,db2 dbname=candy password=hunter2"},
                     {},
                     "password",
                     {}},
        SettingsCase{"KeywordStringAndStoreTimeout",
                     {"--db", "host=db1,db2 port=5432 dbname=candy user=app"},
                     {{"CANDYWORKS_STORE_TIMEOUT_MS", "500"}},
                     "",
                     [](const ServiceSettings& s) {
                       EXPECT_EQ(s.database, "host=db1,db2 port=5432 dbname=candy user=app");
                       EXPECT_EQ(s.storeTimeoutMs, 500);
                     }},
        SettingsCase{"ZeroStoreTimeout", {"--store-timeout-ms", "0"}, {}, "--store-timeout-ms", {}},
        SettingsCase{"TrustedProxiesOfBothFamilies",
                     {},
                     {{"CANDYWORKS_TRUSTED_PROXIES", "10.0.0.0/8, 192.168.1.7,fd00::/8"}},
                     "",
                     [](const ServiceSettings& s) {
                       EXPECT_EQ(s.trustedProxies, "10.0.0.0/8, 192.168.1.7,fd00::/8");
                     }},
        SettingsCase{
            "TrustedProxyPrefixTooLong", {"--trusted-proxies", "10.0.0.0/33"}, {}, "10.0.0.0/33", {}},
        SettingsCase{"TrustedProxyByName",
                     {},
                     {{"CANDYWORKS_TRUSTED_PROXIES", "10.0.0.0/8,proxy.local"}},
                     "CANDYWORKS_TRUSTED_PROXIES \"proxy.local\" is not an IPv4 or IPv6 network",
                     {}},
        SettingsCase{"UnknownFlag", {"--colour", "red"}, {}, "unknown argument --colour", {}},
        SettingsCase{"MissingValue", {"--threads"}, {}, "--threads expects a value", {}},
        SettingsCase{"NotANumber", {"--threads", "12x"}, {}, "--threads expects a whole number", {}},
        SettingsCase{"PortOutOfRange", {"--listen", "127.0.0.1:70000"}, {}, "port", {}},
        SettingsCase{"NoPort", {"--listen", "localhost"}, {}, "HOST:PORT", {}},
        SettingsCase{"BadEnvironment", {}, {{"CANDYWORKS_MAX_BODY", "-1"}}, "CANDYWORKS_MAX_BODY", {}},
        SettingsCase{"NegativeRate", {"--signup-per-minute", "-3"}, {}, "--signup-per-minute", {}},
        SettingsCase{"CertWithoutKey", {"--tls-cert", "/etc/c.pem"}, {}, "both", {}},
        SettingsCase{"ConnectionLimitsAndDeadlines",
                     {"--max-header", "8192", "--max-connections", "2000", "--drain-timeout-ms", "2500",
                      "--io-threads", "2"},
                     {{"CANDYWORKS_READ_TIMEOUT_MS", "3000"}},
                     "",
                     [](const ServiceSettings& s) {
                       EXPECT_EQ(s.maxHeaderBytes, 8192u);
                       EXPECT_EQ(s.maxConnections, 2000u);
                       EXPECT_EQ(s.drainTimeoutMs, 2500);
                       EXPECT_EQ(s.ioThreads, 2);
                       EXPECT_EQ(s.readTimeoutMs, 3000);
                     }},
        SettingsCase{"HeaderCapTooSmall", {"--max-header", "100"}, {}, "--max-header", {}},
        SettingsCase{"NoConnectionsAtAll", {"--max-connections", "0"}, {}, "--max-connections", {}}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST(SettingsParse, HelpStopsParsingAndUsageNamesEveryVariable) {
  const ParsedSettings parsed = parseSettings({"--help", "--bogus"}, {});
  EXPECT_TRUE(parsed.ok);
  EXPECT_TRUE(parsed.help);
  for (const char* name :
       {"CANDYWORKS_LISTEN", "CANDYWORKS_DB", "CANDYWORKS_TLS_KEY", "CANDYWORKS_ACCESS_LOG"}) {
    EXPECT_NE(usage().find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace cloud
