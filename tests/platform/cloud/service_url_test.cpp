#include "platform/cloud/service_url.h"

#include <gtest/gtest.h>

#include "platform/cloud/retry_settings.h"

namespace platform::cloud {
namespace {

TEST(ServiceUrl, ParsesWhatTheCloudFlagAccepts) {
  struct Case {
    const char* url{};
    const char* origin{};  // nullptr = refused
    const char* prefix = "";
  };
  const Case cases[] = {
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"HTTPS://Cloud.Example.com", "https://cloud.example.com:443"},
      {"http://cloud.example.com/", "http://cloud.example.com:80"},
      {"https://cloud.example.com:8443/candy/", "https://cloud.example.com:8443", "/candy"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"ftp://cloud.example.com", nullptr},
      {"cloud.example.com:8787", nullptr},
      {"http://", nullptr},
      {"http://user:secret@cloud.example.com", nullptr},
      {"http://cloud.example.com:0", nullptr},
      {"http://cloud.example.com:65536", nullptr},
      {"http://cloud.example.com:80x", nullptr},
      {"http://cloud.example.com:", nullptr},
      {"http://cloud.example.com/a?b=c", nullptr},
      {"http://cloud.example.com/a b", nullptr},
      {"http://[::1", nullptr},
      {"http://[fe80::1%eth0]", nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<ServiceUrl> url = ServiceUrl::parse(c.url, &error);
    if (c.origin == nullptr) {
      EXPECT_EQ(url, std::nullopt) << c.url;
      EXPECT_FALSE(error.empty()) << c.url;
      continue;
    }
    ASSERT_TRUE(url) << c.url << ": " << error;
    EXPECT_EQ(url->origin(), c.origin) << c.url;
    EXPECT_EQ(url->pathPrefix, c.prefix) << c.url;
  }
}

TEST(RetrySettings, DoublesUpToTheCap) {
  const RetrySettings retry;  // 100 ms doubling to 5 s
  const std::pair<int, long> cases[] = {{1, 100}, {2, 200}, {3, 400}, {6, 3200}, {7, 5000}, {1000, 5000}};
  for (const auto& [failures, ms] : cases) {
    EXPECT_EQ(retry.delayAfter(failures).count(), ms) << failures;
  }
}

}  // namespace
}  // namespace platform::cloud
