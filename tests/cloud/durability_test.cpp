// Acknowledged writes survive kill -9: writers push numbered records as fast as they can while
// the service is killed with SIGKILL and restarted, again and again. After every restart each
// writer's record must hold the last number acknowledged to it or a later one it sent, whole.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "service_process.h"

namespace cloud::testing {
namespace {

constexpr int kWriters = 4;
constexpr int kKills = 5;

struct Writer {
  std::string uid;
  std::string token;
  std::atomic<long long> acknowledged{0};  // highest number the service answered 200 for
  std::atomic<long long> sent{0};          // highest number put on the wire
};

// A record big enough to span several pages, so a torn write would show as broken JSON.
std::string recordFor(long long n) {
  return nlohmann::json{{"n", n}, {"pad", std::string(6000, static_cast<char>('a' + n % 26))}}.dump();
}

// On PostgreSQL a write is acknowledged from the writer's completion, once its batch committed.
class CloudDurability : public ::testing::TestWithParam<Backend> {};

TEST_P(CloudDurability, AcknowledgedWritesSurviveSigkill) {
  TempDir dir;
  std::vector<std::string> args{"--listen", "127.0.0.1:0", "--access-log", "off"};
  std::vector<std::pair<std::string, std::string>> env;
  if (GetParam() == Backend::postgresql) {
    const std::string url = testPostgres();
    if (url.empty()) {
      GTEST_SKIP() << "CANDYWORKS_TEST_POSTGRES is not set (scripts/with-postgres.sh sets it)";
    }
    env.emplace_back("CANDYWORKS_DB", url);  // its URL carries a password: never on the command line
  } else {
    args.insert(args.end(), {"--db", "sqlite:" + dir.file("cloud.db")});
  }
  std::string error;
  auto service = ServiceProcess::start(args, env, dir.file("stderr.txt"), &error);
  ASSERT_NE(service, nullptr) << error;

  std::vector<Writer> writers(kWriters);
  {
    httplib::Client client("127.0.0.1", service->port());
    for (Writer& w : writers) {
      auto res = client.Post("/v1/accounts/anonymous");
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 201);
      const auto body = nlohmann::json::parse(res->body);
      w.uid = body["uid"];
      w.token = body["token"];
    }
  }

  std::atomic<int> port{service->port()};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  threads.reserve(writers.size());
  for (Writer& w : writers) {
    threads.emplace_back([&] {
      long long next = 1;
      while (!done) {
        httplib::Client client("127.0.0.1", port.load());
        client.set_connection_timeout(0, 200000);
        client.set_read_timeout(2, 0);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);  // or every keep-alive request waits ~40 ms for a delayed ACK
        const httplib::Headers auth{{"Authorization", "Bearer " + w.token}};
        while (!done) {
          w.sent = next;
          auto res =
              client.Put(("/v1/data/users/" + w.uid).c_str(), auth, recordFor(next), "application/json");
          if (!res) {
            break;  // the service is down: reconnect to wherever it comes back
          }
          if (res->status == 200) {
            w.acknowledged = next;
          }
          ++next;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }

  for (int kill = 0; kill < kKills; ++kill) {
    // Let some writes be acknowledged, then pull the plug mid-stream.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<long long> before;
    before.reserve(writers.size());
    for (const Writer& w : writers) {
      before.push_back(w.acknowledged.load());
    }
    // The kill lands at a different point of the stream each time: after a varying stretch of
    // writing, and only once every writer has had writes acknowledged since the last restart.
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * kill));
    for (std::size_t i = 0; i < writers.size(); ++i) {
      while (writers[i].acknowledged.load() < before[i] + 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    service->signal(SIGKILL);
    ASSERT_NE(service->wait(10000), -1);
    // Snapshot after the process is gone: nothing can be acknowledged any more.
    std::vector<long long> acknowledged;
    acknowledged.reserve(writers.size());
    for (const Writer& w : writers) {
      acknowledged.push_back(w.acknowledged.load());
    }

    service = ServiceProcess::start(args, env, dir.file("stderr.txt"), &error);
    ASSERT_NE(service, nullptr) << "restart " << kill + 1 << ": " << error;

    httplib::Client check("127.0.0.1", service->port());
    for (std::size_t i = 0; i < writers.size(); ++i) {
      const Writer& w = writers[i];
      auto res = check.Get(("/v1/data/users/" + w.uid).c_str(), {{"Authorization", "Bearer " + w.token}});
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200) << "the account must survive too";
      const auto record = nlohmann::json::parse(res->body, nullptr, false);
      ASSERT_TRUE(record.is_object()) << "torn record after kill " << kill + 1;
      const long long n = record["n"].get<long long>();
      const long long sent = w.sent.load();  // read after the record: an upper bound whatever raced
      EXPECT_GE(n, acknowledged[i]) << "an acknowledged write was lost (writer " << i << ", kill " << kill + 1
                                    << ")";
      EXPECT_LE(n, sent) << "a number that was never sent";
      EXPECT_EQ(res->body, recordFor(n));
    }
    port = service->port();
  }
  done = true;
  for (std::thread& t : threads) {
    t.join();
  }
  for (const Writer& w : writers) {
    EXPECT_GE(w.acknowledged.load(), kKills * 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, CloudDurability, ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace cloud::testing
