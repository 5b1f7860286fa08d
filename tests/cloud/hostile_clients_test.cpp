// What one machine's worth of bad clients can do to the real candyworks-cloud binary: slow
// heads, header floods, a full connection table, and a stop signal while they keep at it. The
// bounds below are liveness bounds (an answer must come at all), never speed targets; the
// latency figures belong to bench/cloud.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "service_process.h"

namespace cloud::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Account {
  std::string uid;
  std::string token;
};

std::vector<Account> signUp(int port, int count) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(20, 0);
  std::vector<Account> accounts;
  for (int i = 0; i < count; ++i) {
    auto res = client.Post("/v1/accounts/anonymous");
    if (!res || res->status != 201) {
      ADD_FAILURE() << "sign-up " << i << " failed";
      return accounts;
    }
    const auto body = nlohmann::json::parse(res->body);
    accounts.push_back({body["uid"], body["token"]});
  }
  return accounts;
}

// Connections that send a request head one byte a second and never finish it; each one the
// server drops is opened again, as an attacker would.
class Tricklers {
 public:
  Tricklers(int port, int count) : port_(port) {
    for (int i = 0; i < count; ++i) {
      fds_.push_back(open());
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Tricklers() {
    stop_ = true;
    thread_.join();
    for (const int fd : fds_) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }

  int connected() const { return connected_.load(); }

 private:
  int open() const {
    const int fd = connectLoopback(port_);
    if (fd >= 0) {
      sendAll(fd, "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    }
    return fd;
  }

  void run() {
    while (!stop_) {
      int alive = 0;
      for (int& fd : fds_) {
        if (fd < 0 || send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
          if (fd >= 0) {
            close(fd);
          }
          fd = open();
        }
        alive += fd >= 0 ? 1 : 0;
      }
      connected_ = alive;
      for (int i = 0; i < 10 && !stop_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }

  int port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connected_{0};
  std::thread thread_;
};

class HostileClients : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each trickler is a descriptor here and one in the service, which inherits this limit.
    if (raiseDescriptorLimit(4096) < 2600) {
      GTEST_SKIP() << "the descriptor limit cannot be raised to 2600";
    }
  }

  void start(std::vector<std::string> extra,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<std::string> args{
        "--listen",     "127.0.0.1:0", "--db",           "sqlite:" + dir_.file("cloud.db"),
        "--access-log", "off",         "--signup-burst", "1000"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    service_ = ServiceProcess::start(args, env, dir_.file("stderr.txt"), &error);
    ASSERT_NE(service_, nullptr) << error;
  }

  TempDir dir_;
  std::unique_ptr<ServiceProcess> service_;
};

TEST_F(HostileClients, ThousandTricklingConnectionsDoNotStopOthersBeingAnswered) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  constexpr int kClients = 64;
  const std::vector<Account> accounts = signUp(service_->port(), kClients);
  ASSERT_EQ(accounts.size(), static_cast<std::size_t>(kClients));

  Tricklers tricklers(service_->port(), 1000);
  ASSERT_GE(tricklers.connected(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // let them settle in

  std::atomic<bool> done{false};
  std::vector<int> answered(kClients, 0);
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> threads;
  threads.reserve(kClients);
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", service_->port());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_connection_timeout(10, 0);
      client.set_read_timeout(10, 0);  // a liveness bound: far beyond any usual latency
      const httplib::Headers auth{{"Authorization", "Bearer " + accounts[c].token}};
      const std::string path = "/v1/data/users/" + accounts[c].uid;
      for (int n = 0; !done; ++n) {
        const std::string record = "{\"n\":" + std::to_string(n) + "}";
        auto put = client.Put(path.c_str(), auth, record, "application/json");
        auto get = client.Get(path.c_str(), auth);
        if (!put || put->status != 200 || !get || get->body != record) {
          failures[c] = put ? (get ? "read back " + get->body : httplib::to_string(get.error()))
                            : httplib::to_string(put.error());
          return;
        }
        ++answered[c];
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(4));
  // A newcomer is answered too, not only the clients already connected.
  httplib::Client probe("127.0.0.1", service_->port());
  probe.set_read_timeout(10, 0);
  auto health = probe.Get("/healthz");
  done = true;
  for (std::thread& t : threads) {
    t.join();
  }
  ASSERT_TRUE(health) << httplib::to_string(health.error());
  EXPECT_EQ(health->status, 200);
  for (int c = 0; c < kClients; ++c) {
    EXPECT_EQ(failures[c], "") << "client " << c;
    EXPECT_GT(answered[c], 0) << "client " << c << " was never answered";
  }
  EXPECT_GE(tricklers.connected(), 900) << "the tricklers were not all connected: the test proves nothing";
}

TEST_F(HostileClients, HugeHeadersGet431AndMemoryStaysBounded) {
  // The sanitizer build keeps freed memory in quarantines (one shared, one a thread) that would
  // dwarf the service's own; small ones keep the figure about the service. Leak checking stays.
  std::string asan = "quarantine_size_mb=16:thread_local_quarantine_size_kb=64";
  if (const char* existing = std::getenv("ASAN_OPTIONS"); existing != nullptr && *existing != '\0') {
    asan = std::string(existing) + ":" + asan;
  }
  ASSERT_NO_FATAL_FAILURE(start({}, {{"ASAN_OPTIONS", asan}}));

  // One megabyte of header lines, sent whole before the answer is read.
  std::string block = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; block.size() < 1000000; ++i) {
    block += "X-Pad-" + std::to_string(i) + ": " + std::string(100, 'p') + "\r\n";
  }
  block += "\r\n";

  constexpr int kThreads = 16;
  constexpr int kRounds = 8;
  // Where the service stands before the flood, once every thread has served something.
  {
    httplib::Client warm("127.0.0.1", service_->port());
    for (int i = 0; i < 200; ++i) {
      warm.Get("/healthz");
    }
  }
  const unsigned long long before = residentBytes(service_->pid());
  std::atomic<int> refused{0};
  std::vector<std::string> unexpected(kThreads);
  std::atomic<bool> flooding{true};
  std::atomic<unsigned long long> peak{0};
  std::thread sampler([&] {
    while (flooding) {
      peak = std::max(peak.load(), residentBytes(service_->pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const int fd = connectLoopback(service_->port());
        if (fd < 0) {
          unexpected[t] = "cannot connect";
          return;
        }
        sendAll(fd, block);
        shutdown(fd, SHUT_WR);
        const std::string answer = readUntilClosed(fd, 20000);
        close(fd);
        if (statusOf(answer) == 431) {
          ++refused;
        } else {
          unexpected[t] = answer.substr(0, 200);
        }
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  flooding = false;
  sampler.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(unexpected[t], "") << "thread " << t;
  }
  EXPECT_EQ(refused.load(), kThreads * kRounds);
  EXPECT_GT(before, 0u) << "resident memory could not be read";
  // A hundred and twenty-eight 1 MB heads: a server that kept them would grow by more than this.
  EXPECT_LT(peak.load(), before + 64ull * 1024 * 1024)
      << "the flood grew the service from " << before << " to " << peak.load() << " bytes";
#ifndef __SANITIZE_ADDRESS__
  // The sanitizer's own bookkeeping (per-thread caches, shadow memory) sits far above this.
  EXPECT_LT(peak.load(), 100ull * 1024 * 1024) << "peak resident memory through the flood: " << peak.load();
#endif
  httplib::Client client("127.0.0.1", service_->port());
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

// A client that asks for a file and never reads the answer. Its receive buffer is kept small, so
// that what the kernel holds for the stalled answers (which is not the service's memory) stays
// small too.
int stalledDownload(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return -1;
  }
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !sendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\nAccept-Encoding: identity\r\n\r\n")) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(HostileClients, ThousandStalledDownloadsShareOneCopyOfTheFile) {
  // As above: small sanitizer quarantines keep the figure about the service.
  std::string asan = "quarantine_size_mb=16:thread_local_quarantine_size_kb=64";
  if (const char* existing = std::getenv("ASAN_OPTIONS"); existing != nullptr && *existing != '\0') {
    asan = std::string(existing) + ":" + asan;
  }
  const std::filesystem::path site = std::filesystem::path(dir_.path()) / "site";
  std::filesystem::create_directories(site);
  const std::string module = "/candyworks.0123456789ab.wasm";
  {
    std::ofstream out(site.string() + module, std::ios::binary);
    std::string block(1024 * 1024, 'w');
    for (int i = 0; i < 4; ++i) {
      out << block;
    }
  }
  // Long enough that no stalled answer is given up on while the test looks.
  ASSERT_NO_FATAL_FAILURE(
      start({"--web", site.string(), "--write-timeout-ms", "120000"}, {{"ASAN_OPTIONS", asan}}));
  {
    httplib::Client warm("127.0.0.1", service_->port());
    for (int i = 0; i < 200; ++i) {
      warm.Get("/healthz");
    }
  }
  const unsigned long long idle = residentBytes(service_->pid());
  ASSERT_GT(idle, 0u) << "resident memory could not be read";
  constexpr unsigned long long kBound = 200ull * 1000 * 1000;  // 200 MB

  constexpr int kClients = 1000;
  std::vector<int> clients;
  clients.reserve(kClients);
  unsigned long long peak = idle;
  const auto sample = [&] { peak = std::max(peak, residentBytes(service_->pid())); };
  for (int i = 0; i < kClients; ++i) {
    const int fd = stalledDownload(service_->port(), module);
    ASSERT_GE(fd, 0) << "client " << i << " could not ask";
    clients.push_back(fd);
    if (i % 50 == 49) {
      sample();
      if (peak > idle + kBound) {
        break;  // already over: the rest would only take the machine's memory
      }
    }
  }
  // Every request reaches its answer (the answers stall in the socket) within moments.
  for (int i = 0; i < 20 && peak <= idle + kBound; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sample();
  }
  std::printf("resident: %llu bytes idle, %llu at the peak of %zu stalled downloads\n", idle, peak,
              clients.size());
  EXPECT_EQ(clients.size(), static_cast<std::size_t>(kClients));
  EXPECT_LE(peak, idle + kBound) << clients.size() << " stalled downloads grew the service from " << idle
                                 << " to " << peak << " bytes";

  // It keeps answering, the file included.
  httplib::Client client("127.0.0.1", service_->port());
  client.set_read_timeout(20, 0);
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health) << httplib::to_string(health.error());
  EXPECT_EQ(health->status, 200);
  auto file = client.Get(module);
  ASSERT_TRUE(file) << httplib::to_string(file.error());
  EXPECT_EQ(file->body.size(), 4u * 1024 * 1024);
  for (const int fd : clients) {
    close(fd);
  }
}

TEST_F(HostileClients, ConnectionsOverTheCapAreClosedAtOnceAndCounted) {
  ASSERT_NO_FATAL_FAILURE(start({"--max-connections", "4", "--keepalive-timeout", "60"}));
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(connectLoopback(service_->port()));
    ASSERT_GE(held.back(), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all four accepted
  const int extra = connectLoopback(service_->port());
  ASSERT_GE(extra, 0);  // the kernel completes the handshake; the service then hangs up
  pollfd p{extra, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "the connection over the cap must be closed, not left waiting";
  char byte;
  EXPECT_LE(recv(extra, &byte, 1, 0), 0);
  close(extra);

  close(held.back());
  held.pop_back();
  httplib::Client client("127.0.0.1", service_->port());
  std::string metrics;
  for (int attempt = 0; attempt < 100; ++attempt) {  // the freed slot is noticed a moment later
    auto res = client.Get("/metrics");
    if (res && res->status == 200) {
      metrics = res->body;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // At least the one above; a metrics request that came before the freed slot counts too.
  const std::string counter = "\ncandyworks_connections_rejected_total ";
  const std::size_t at = metrics.find(counter);
  ASSERT_NE(at, std::string::npos) << metrics;
  EXPECT_GE(std::atoi(metrics.c_str() + at + counter.size()), 1) << metrics;
  for (const int fd : held) {
    close(fd);
  }
}

TEST_F(HostileClients, SigtermWithTricklersExitsWithinTheDrainAndKeepsEveryAcknowledgedWrite) {
  ASSERT_NO_FATAL_FAILURE(start({"--drain-timeout-ms", "2000"}));
  constexpr int kWriters = 8;
  const std::vector<Account> accounts = signUp(service_->port(), kWriters);
  ASSERT_EQ(accounts.size(), static_cast<std::size_t>(kWriters));
  Tricklers tricklers(service_->port(), 200);

  std::vector<std::atomic<long long>> acknowledged(kWriters);
  std::atomic<long long> total{0};
  std::vector<std::thread> writers;
  writers.reserve(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      httplib::Client client("127.0.0.1", service_->port());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(20, 0);
      const httplib::Headers auth{{"Authorization", "Bearer " + accounts[w].token}};
      for (long long n = 1;; ++n) {
        auto res = client.Put(("/v1/data/users/" + accounts[w].uid).c_str(), auth,
                              "{\"n\":" + std::to_string(n) + "}", "application/json");
        if (!res) {
          return;  // the service has gone
        }
        if (res->status == 200) {
          acknowledged[w] = n;
          ++total;
        }
      }
    });
  }
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (total.load() < 200 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(total.load(), 200);

  service_->signal(SIGTERM);
  // The drain is 2 s; the rest of the bound is for a loaded machine and a sanitizer build.
  const int status = service_->wait(20000);
  for (std::thread& t : writers) {
    t.join();
  }
  ASSERT_NE(status, -1) << "still running 20 s after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  ASSERT_NO_FATAL_FAILURE(start({}));
  httplib::Client check("127.0.0.1", service_->port());
  for (int w = 0; w < kWriters; ++w) {
    auto res = check.Get(("/v1/data/users/" + accounts[w].uid).c_str(),
                         {{"Authorization", "Bearer " + accounts[w].token}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const auto record = nlohmann::json::parse(res->body, nullptr, false);
    ASSERT_TRUE(record.is_object()) << res->body;
    EXPECT_GE(record["n"].get<long long>(), acknowledged[w].load()) << "writer " << w;
  }
}

}  // namespace
}  // namespace cloud::testing
