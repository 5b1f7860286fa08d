// GET /readyz follows the store: 503 while it cannot take writes, 200 again once it can. The
// store really is taken away: SQLite's disk is filled up (a small tmpfs: a read-only file would
// not stop a root user, and CI runs as root), PostgreSQL is stopped and started (a cluster of
// this test's own, so the shared one of scripts/with-postgres.sh is left alone).

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "service_process.h"

namespace cloud::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Asks /readyz until it answers `status` (bounded: the service re-checks once a second).
bool becomesReady(httplib::Client& client, int status) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    auto res = client.Get("/readyz");
    if (res && res->status == status) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

struct Account {
  std::string path;
  httplib::Headers auth;
};

Account signUp(httplib::Client& client) {
  auto res = client.Post("/v1/accounts/anonymous");
  if (!res || res->status != 201) {
    ADD_FAILURE() << "sign-up failed";
    return {};
  }
  const auto body = nlohmann::json::parse(res->body);
  return {"/v1/data/users/" + body["uid"].get<std::string>(),
          {{"Authorization", "Bearer " + body["token"].get<std::string>()}}};
}

TEST(Readiness, SqliteIsNotReadyWhileItsDiskIsFull) {
  TempDir dir;
  const std::string disk = dir.file("disk");
  std::filesystem::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  std::string error;
  auto service = ServiceProcess::start(
      {"--listen", "127.0.0.1:0", "--db", "sqlite:" + disk + "/cloud.db", "--access-log", "off"}, {},
      dir.file("stderr.txt"), &error);
  ASSERT_NE(service, nullptr) << error;
  httplib::Client client("127.0.0.1", service->port());
  client.set_read_timeout(20, 0);
  const Account me = signUp(client);
  ASSERT_TRUE(becomesReady(client, 200));

  {
    // Fill the disk to the last byte.
    std::ofstream filler(disk + "/filler", std::ios::binary);
    const std::string chunk(std::size_t{64} * 1024, 'f');
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && filler.flush()) {
    }
  }
  EXPECT_TRUE(becomesReady(client, 503)) << "a full disk must make the service unready";
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200) << "still alive, only not ready";

  std::filesystem::remove(disk + "/filler");
  EXPECT_TRUE(becomesReady(client, 200)) << "room again: ready again";
  auto res = client.Put(me.path.c_str(), me.auth, R"({"coin":7})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  service.reset();
}

// A throw-away PostgreSQL cluster that can be stopped and started under a running service. Run as
// the `postgres` user when we are root (the server refuses to run as root), as with-postgres.sh does.
class OwnCluster {
 public:
  // Whether the server's binaries are installed at all.
  static bool installed() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
      if (std::filesystem::exists(entry.path() / "bin" / "initdb")) {
        return true;
      }
    }
    return false;
  }

  static std::unique_ptr<OwnCluster> create(const TempDir& dir, std::string* why) {
    std::unique_ptr<OwnCluster> c(new OwnCluster());
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored_)) {
      if (std::filesystem::exists(entry.path() / "bin" / "initdb") && entry.path().string() > c->bin_) {
        c->bin_ = (entry.path() / "bin").string();
      }
    }
    if (c->bin_.empty()) {
      *why = "PostgreSQL server binaries not found under /usr/lib/postgresql";
      return nullptr;
    }
    c->root_ = dir.file("pg");
    std::filesystem::create_directory(c->root_);
    if (geteuid() == 0) {
      c->runAs_ = "runuser -u postgres -- ";
      // The postgres user must be able to pass through the test's own folder to reach its own.
      std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_exec);
      if (std::system(("chown postgres " + c->root_).c_str()) != 0) {
        *why = "cannot hand the cluster folder to the postgres user";
        return nullptr;
      }
    }
    c->password_ =
        "pw" + std::to_string(::getpid()) + std::to_string(Clock::now().time_since_epoch().count());
    {
      std::ofstream pw(c->root_ + "/pwfile");
      pw << c->password_ << "\n";
    }
    std::system(
        ("chmod 600 " + c->root_ + "/pwfile && chown --reference=" + c->root_ + " " + c->root_ + "/pwfile")
            .c_str());
    const std::string initdb = c->runAs_ + c->bin_ + "/initdb -D " + c->root_ +
                               "/data -U candyworks --pwfile=" + c->root_ +
                               "/pwfile --auth=scram-sha-256 --encoding=UTF8 --locale=C --no-sync > " +
                               c->root_ + "/initdb.log 2>&1";
    if (std::system(initdb.c_str()) != 0) {
      *why = "initdb failed: " + readFile(c->root_ + "/initdb.log");
      return nullptr;
    }
    // A port nothing listens on now; the cluster keeps it across its restart.
    for (int attempt = 0; attempt < 5 && c->port_ == 0; ++attempt) {
      const int candidate = 20000 + static_cast<int>((::getpid() * 7 + attempt * 131) % 30000);
      const int fd = connectLoopback(candidate);
      if (fd >= 0) {
        ::close(fd);
        continue;
      }
      c->port_ = candidate;
      if (!c->start()) {
        c->port_ = 0;
      }
    }
    if (c->port_ == 0) {
      *why = "the cluster did not start: " + readFile(c->root_ + "/server.log");
      return nullptr;
    }
    return c;
  }

  ~OwnCluster() {
    if (running_) {
      stop();
    }
  }

  bool start() {
    const std::string command = runAs_ + bin_ + "/pg_ctl -D " + root_ + "/data -l " + root_ +
                                "/server.log -w -t 60 -o \"-c listen_addresses=127.0.0.1 -p " +
                                std::to_string(port_) + " -k " + root_ + "\" start > /dev/null 2>&1";
    running_ = std::system(command.c_str()) == 0;
    return running_;
  }

  bool stop() {
    const std::string command =
        runAs_ + bin_ + "/pg_ctl -D " + root_ + "/data -m fast -w -t 60 stop > /dev/null 2>&1";
    running_ = std::system(command.c_str()) != 0;
    return !running_;
  }

  std::string url() const {
    return "postgresql://candyworks:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/postgres";
  }

 private:
  OwnCluster() = default;
  inline static std::error_code ignored_;
  std::string bin_;
  std::string root_;
  std::string runAs_;
  std::string password_;
  int port_ = 0;
  bool running_ = false;
};

TEST(Readiness, PostgresIsNotReadyWhileTheServerIsDownAndReadyOnceItIsBack) {
  if (!OwnCluster::installed()) {
    GTEST_SKIP() << "PostgreSQL server binaries not found under /usr/lib/postgresql";
  }
  TempDir dir;
  std::string why;
  auto cluster = OwnCluster::create(dir, &why);
  ASSERT_NE(cluster, nullptr) << why;
  std::string error;
  auto service = ServiceProcess::start({"--listen", "127.0.0.1:0", "--access-log", "off"},
                                       {{"CANDYWORKS_DB", cluster->url()}}, dir.file("stderr.txt"), &error);
  ASSERT_NE(service, nullptr) << error;
  httplib::Client client("127.0.0.1", service->port());
  client.set_read_timeout(30, 0);
  const Account me = signUp(client);
  ASSERT_TRUE(becomesReady(client, 200));

  ASSERT_TRUE(cluster->stop());
  EXPECT_TRUE(becomesReady(client, 503)) << "PostgreSQL down must make the service unready";
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  // What needs the store is answered, with 503 and a hint to retry, rather than left hanging.
  for (int i = 0; i < 3; ++i) {
    auto down = client.Put(me.path.c_str(), me.auth, R"({"coin":1})", "application/json");
    ASSERT_TRUE(down) << "a write while PostgreSQL is down got no answer";
    EXPECT_EQ(down->status, 503) << down->body;
    EXPECT_TRUE(down->has_header("Retry-After"));
    down = client.Get(me.path.c_str(), me.auth);
    ASSERT_TRUE(down) << "a read while PostgreSQL is down got no answer";
    EXPECT_EQ(down->status, 503) << down->body;
  }

  ASSERT_TRUE(cluster->start());
  EXPECT_TRUE(becomesReady(client, 200)) << "PostgreSQL back: ready again";
  // The connections broken by the restart come back too.
  auto res = client.Put(me.path.c_str(), me.auth, R"({"coin":9})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  res = client.Get(me.path.c_str(), me.auth);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"coin":9})");
  service.reset();
}

}  // namespace
}  // namespace cloud::testing
