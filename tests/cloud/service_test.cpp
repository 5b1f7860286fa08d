// The embedding interface the game uses: cloud::Service run in-process.

#include "cloud/service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "cloud/store.h"
#include "service_process.h"
#include "test_certificate.h"

namespace cloud::testing {
namespace {

// Port 0 lets the system choose a free one. Two calls with the same folder name the same database
// file, so a test that runs two services must change one of them.
ServiceSettings quietSettings(const TempDir& dir) {
  ServiceSettings s;
  s.listenPort = 0;
  s.database = "sqlite:" + dir.file("cloud.db");
  s.accessLog = "off";
  s.logEvents = false;
  return s;
}

std::pair<std::string, std::string> signUp(httplib::Client& client) {
  auto res = client.Post("/v1/accounts/anonymous");
  if (!res || res->status != 201) {
    // ADD_FAILURE marks the test as failed but does not end it, so the caller goes on with an
    // empty uid and token.
    ADD_FAILURE() << "sign-up failed";
    return {};
  }
  const auto body = nlohmann::json::parse(res->body);
  return {body["uid"], body["token"]};
}

TEST(Service, StartsOnAFreePortAndStopsCleanly) {
  TempDir dir;
  std::string error;
  auto service = Service::start(quietSettings(dir), &error);
  ASSERT_NE(service, nullptr) << error;
  EXPECT_GT(service->port(), 0);
  httplib::Client client("127.0.0.1", service->port());
  auto res = client.Get("/healthz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  service->stop();
  service->stop();  // a second stop is harmless
  EXPECT_FALSE(client.Get("/healthz"));
}

TEST(Service, ReportsWhyItCannotStart) {
  TempDir dir;
  std::string error;
  auto first = Service::start(quietSettings(dir), &error);
  ASSERT_NE(first, nullptr) << error;

  // Only the port clashes here: the database is a separate file, and first stays alive to hold the
  // port.
  ServiceSettings samePort = quietSettings(dir);
  samePort.database = "sqlite:" + dir.file("other.db");
  samePort.listenPort = first->port();
  EXPECT_EQ(Service::start(samePort, &error), nullptr);
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;

  ServiceSettings badLog = quietSettings(dir);
  // The folder is never created, so the log file cannot be opened.
  badLog.accessLog = dir.file("no/such/dir/access.log");
  EXPECT_EQ(Service::start(badLog, &error), nullptr);
  EXPECT_NE(error.find("access log"), std::string::npos) << error;
}

// On PostgreSQL the requests in flight are the store's (no worker holds them): the drain must
// wait for their answers all the same.
class ServiceStop : public ::testing::TestWithParam<Backend> {};

// Eight clients write rising numbers to their own records while the service is stopped under them.
// The store is then opened directly and compared with the last number each client saw confirmed.
TEST_P(ServiceStop, FinishesRequestsInFlightAndLosesNoAcknowledgedWrite) {
  TempDir dir;
  std::string error;
  ServiceSettings settings = quietSettings(dir);
  if (GetParam() == Backend::postgresql) {
    const std::string url = testPostgres();
    if (url.empty()) {
      GTEST_SKIP() << "CANDYWORKS_TEST_POSTGRES is not set (scripts/with-postgres.sh sets it)";
    }
    settings.database = url;
  }
  auto service = Service::start(settings, &error);
  ASSERT_NE(service, nullptr) << error;

  constexpr int kClients = 8;
  std::vector<std::pair<std::string, std::string>> accounts;
  {
    httplib::Client client("127.0.0.1", service->port());
    for (int i = 0; i < kClients; ++i) {
      accounts.push_back(signUp(client));
    }
  }
  // Each slot is written by one client thread alone and read after the joins. The vector is built
  // at full size because atomics cannot be moved.
  std::vector<std::atomic<long long>> acknowledged(kClients);
  std::atomic<int> unavailable{0};
  std::atomic<long long> total{0};
  std::vector<std::thread> threads;
  threads.reserve(kClients);
  for (int i = 0; i < kClients; ++i) {
    // i is captured by value, since the loop changes it while the thread runs; the rest is shared
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", service->port());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      const httplib::Headers auth{{"Authorization", "Bearer " + accounts[i].second}};
      const std::string path = "/v1/data/users/" + accounts[i].first;
      // The loop has no end of its own: a client leaves only when a request gets no answer, which
      // is what stopping the service brings about.
      for (long long n = 1;; ++n) {
        // Every other client reads between its writes: reads in flight must be answered too.
        if (i % 2 == 1) {
          auto read = client.Get(path.c_str(), auth);
          if (!read) {
            return;
          }
          if (read->status != 200) {
            ++unavailable;
          }
        }
        auto res = client.Put(path.c_str(), auth, "{\"n\":" + std::to_string(n) + "}", "application/json");
        if (!res) {
          return;  // the service has stopped listening
        }
        if (res->status == 200) {
          // Recorded only after a 200. A write cut off before its answer arrives is not counted,
          // even if the store kept it.
          acknowledged[i] = n;
          ++total;
        } else {
          ++unavailable;
        }
      }
    });
  }
  // Waits for 200 confirmed writes across all clients, so that the stop falls in the middle of
  // steady traffic and not before it.
  while (total.load() < 200) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  service->stop();
  for (auto& t : threads) {
    t.join();
  }
  // A missing answer is accepted, as a client may call after the port has closed. Any answer other
  // than 200 is counted and fails the test.
  EXPECT_EQ(unavailable.load(), 0) << "requests in flight must finish, not meet a closed store";

  auto store = openStore(settings.database, {}, &error);
  ASSERT_NE(store, nullptr) << error;
  for (int i = 0; i < kClients; ++i) {
    std::optional<std::string> json;
    ASSERT_TRUE(store->readRecord("users/" + accounts[i].first, &json).ok());
    ASSERT_TRUE(json.has_value());
    // At least, not equal: with 41 confirmed, a stored 42 is fine, because its answer may have
    // been lost in the stop. A stored 40 means a confirmed write was lost.
    EXPECT_GE(nlohmann::json::parse(*json)["n"].get<long long>(), acknowledged[i].load());
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceStop, ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           // Names each case after its backend, where the default would be its
                           // index.
                           return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
                         });

TEST(Service, ServesHttpsWithTheConfiguredCertificate) {
  TempDir dir;
  ServiceSettings settings = quietSettings(dir);
  settings.tlsCertFile = dir.file("cert.pem");
  settings.tlsKeyFile = dir.file("key.pem");
  // Both files must exist before the service starts with these settings.
  writeCertificate(settings.tlsCertFile, settings.tlsKeyFile);
  std::string error;
  auto service = Service::start(settings, &error);
  ASSERT_NE(service, nullptr) << error;

  httplib::SSLClient tls("127.0.0.1", service->port());
  // The client is given the server's own certificate as its trust root, so verification can stay
  // on without touching the system's certificates.
  tls.set_ca_cert_path(settings.tlsCertFile.c_str());
  tls.enable_server_certificate_verification(true);
  auto res = tls.Post("/v1/accounts/anonymous");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 201);

  httplib::Client plain("127.0.0.1", service->port());
  // A TLS server may go on waiting for a handshake that plain HTTP never sends; the short timeout
  // bounds that wait.
  plain.set_read_timeout(2, 0);
  auto clear = plain.Get("/healthz");
  EXPECT_TRUE(!clear || clear->status >= 400) << "plain HTTP must not be served on the HTTPS port";

  // The key file exists and can be read, so the refusal must come from its content and not from a
  // missing path.
  ServiceSettings broken = quietSettings(dir);
  broken.tlsCertFile = dir.file("key.pem");  // not a certificate
  broken.tlsKeyFile = dir.file("key.pem");
  EXPECT_EQ(Service::start(broken, &error), nullptr);
  EXPECT_NE(error.find("TLS"), std::string::npos) << error;
}

}  // namespace
}  // namespace cloud::testing
