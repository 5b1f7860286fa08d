// The load generator's own check: a run against a store that answers reads with an older body
// than the one it acknowledged must fail, and the same run against an honest store must pass.

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include "cloud/accounts.h"
#include "cloud/http_api.h"
#include "cloud/store.h"
#include "load_accounts.h"
#include "load_phase.h"
#include "service_process.h"

namespace cloud::testing {
namespace {

// Passes everything through, except that a record read returns the value the record held
// before its last write: the fault of a cache that is not invalidated, or a lagging replica.
class StaleStore final : public Store {
 public:
  // Keeps a reference only: the wrapped store must outlive this one.
  explicit StaleStore(Store& inner) : inner_(inner) {}

  StoreStatus insertAccount(const std::string& uid, const Bytes& hash, std::int64_t created) override {
    return inner_.insertAccount(uid, hash, created);
  }
  StoreStatus findAccount(const std::string& uid, std::optional<Bytes>* hash) override {
    return inner_.findAccount(uid, hash);
  }
  StoreStatus findUidByTokenHash(const Bytes& hash, std::optional<std::string>* uid) override {
    return inner_.findUidByTokenHash(hash, uid);
  }
  // A record that has been overwritten is answered from previous_ without asking the inner store;
  // one with no older value is read honestly. The lock ends with the inner block, so it is not
  // held during the inner read.
  StoreStatus readRecord(const std::string& path, std::optional<std::string>* json) override {
    {
      std::lock_guard lock(mutex_);
      if (const auto it = previous_.find(path); it != previous_.end()) {
        *json = it->second;
        return {};
      }
    }
    return inner_.readRecord(path, json);
  }
  // Reads the current value before replacing it. After writes of A, B and C to one path, previous_
  // holds B while the inner store holds C, so a read returns B.
  StoreStatus writeRecord(const std::string& path, const std::string& json, std::int64_t updated) override {
    std::optional<std::string> before;
    const StoreStatus read = inner_.readRecord(path, &before);
    // The first write to a path finds nothing to remember, so that record reads correctly until
    // its second write.
    if (read.ok() && before) {
      std::lock_guard lock(mutex_);
      previous_[path] = *before;
    }
    return inner_.writeRecord(path, json, updated);
  }
  void close() override { inner_.close(); }
  const char* backendName() const override { return inner_.backendName(); }

 private:
  Store& inner_;
  // Guards previous_, which the server's pool threads read and write at the same time.
  std::mutex mutex_;
  std::map<std::string, std::string> previous_;
};

// The service's own rules behind a plain HTTP server, over whichever store the test hands in.
class TestServer {
 public:
  // The sign-up limits are set too high to interfere, and store events are dropped. The store is
  // borrowed and must outlive the server.
  explicit TestServer(Store& store)
      : accounts_(store),
        records_(store),
        signups_(RateLimiter::Settings{1e6, 1e6, 1000}),
        api_(accounts_, records_, signups_, metrics_, [](const std::string&) {}) {
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      const std::string authorization = req.get_header_value("Authorization");
      const ApiResponse answer =
          api_.handle({req.method, req.path, authorization, req.remote_addr, req.body});
      res.status = answer.status;
      res.set_content(answer.body, answer.contentType.c_str());
    };
    // Only GET and PUT are routed, enough for the read and write phases; accounts are seeded
    // straight into the store, not signed up over HTTP.
    server_.Get(".*", handle);
    server_.Put(".*", handle);
    // httplib owns and deletes the returned pool. A kept-alive connection occupies a pool thread,
    // so 16 threads leave room for the plan's 8 connections.
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Binding before the thread starts means the port the system chose is known, and fixed, by the
    // time the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // httplib's stop() does nothing on a server that is not yet running, so returning earlier
    // could leave the destructor joining a thread that never ends.
    while (!server_.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // stop() makes listen_after_bind() return. The join must follow before the members go, as the
  // handlers use api_ and destroying a joinable thread terminates the process.
  ~TestServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  // Order matters: api_ is built from the four members above it, so they must be constructed
  // first.
  Accounts accounts_;
  Records records_;
  RateLimiter signups_;
  Metrics metrics_;
  HttpApi api_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

struct Case {
  const char* name;
  bool stale;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class LoadCheckTest : public ::testing::TestWithParam<Case> {};

TEST_P(LoadCheckTest, ReadsAreCheckedAgainstTheLastAcknowledgedWrite) {
  TempDir dir;
  std::string error;
  std::unique_ptr<Store> sqlite = openStore("sqlite:" + dir.file("load.db"), {}, &error);
  ASSERT_NE(sqlite, nullptr) << error;
  StaleStore stale(*sqlite);
  Store& store = GetParam().stale ? static_cast<Store&>(stale) : *sqlite;

  load::AccountBook book(64, 300);
  ASSERT_TRUE(load::seedAccounts(store, book, 8, &error)) << error;
  // Declared after both stores, so it is destroyed, and its threads joined, before they are.
  TestServer server(store);

  load::PhaseSpec plan;
  plan.connections = 8;
  plan.threads = 2;
  plan.seconds = 5;
  // The cap, not the five seconds, is meant to end each phase: the checks below expect exactly 400
  // requests.
  plan.maxRequests = 400;
  plan.operation = load::Operation::write;
  const load::PhaseResult writes = load::runPhase(server.port(), book, plan);
  EXPECT_EQ(writes.errors, 0) << writes.firstProblem;
  EXPECT_EQ(writes.ok, 400);
  plan.operation = load::Operation::read;
  const load::PhaseResult reads = load::runPhase(server.port(), book, plan);
  EXPECT_EQ(reads.errors, 0) << reads.firstProblem;
  // A wrong body counts as a mismatch, apart from errors, so the two outcomes together must
  // account for every read.
  EXPECT_EQ(reads.ok + reads.mismatches, 400);

  if (GetParam().stale) {
    // No exact number is expected, because only records written over at least once have an older
    // value to return.
    EXPECT_GT(reads.mismatches, 0);
    EXPECT_FALSE(reads.passed());
    EXPECT_NE(reads.firstProblem.find("not its last acknowledged write"), std::string::npos)
        << reads.firstProblem;
  } else {
    EXPECT_EQ(reads.mismatches, 0) << reads.firstProblem;
    EXPECT_TRUE(reads.passed());
  }
  sqlite->close();
}

// The case names become test name suffixes, so they must stay unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Stores, LoadCheckTest, ::testing::Values(Case{"honest", false}, Case{"stale", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cloud::testing
