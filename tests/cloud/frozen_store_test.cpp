// A PostgreSQL server that stops answering without going away, then comes back: every process of
// it stopped with SIGSTOP (as a stalled disk, a swapped-out host or a paused VM leave it: its
// sockets stay open and its kernel still acknowledges every packet), then resumed with SIGCONT.
// The players must get their 503 at the store timeout, and everything must work again, with no
// acknowledged write lost, once the server runs.
//
// Freezing a server stops every client of it, so this suite runs beside a server of its own:
// its ctest command starts one (scripts/with-postgres.sh) and says so in
// CANDYWORKS_TEST_POSTGRES_OWN.

#include <gtest/gtest.h>
#include <httplib.h>
#include <libpq-fe.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/crypto.h"
#include "cloud/store.h"
#include "service_process.h"

namespace cloud::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStoreTimeoutMs = 1000;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The parent of process `pid`, from /proc (0 when it cannot be read).
pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');  // the name may hold spaces and parentheses
  if (close == std::string::npos) {
    return 0;
  }
  char state = 0;
  int parent = 0;
  return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// Every process of one PostgreSQL server: the postmaster (found as the parent of a backend) and
// its children, stopped postmaster first so that it forks no one new meanwhile.
class ServerProcesses {
 public:
  explicit ServerProcesses(const std::string& url) {
    PGconn* conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) == CONNECTION_OK) {
      postmaster_ = parentOf(PQbackendPID(conn));
    }
    PQfinish(conn);
  }
  ~ServerProcesses() { resume(); }

  bool found() const { return postmaster_ > 1; }

  void freeze() {
    ::kill(postmaster_, SIGSTOP);
    frozen_ = {postmaster_};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      const auto pid = static_cast<pid_t>(std::stol(name));
      if (parentOf(pid) == postmaster_ && ::kill(pid, SIGSTOP) == 0) {
        frozen_.push_back(pid);
      }
    }
  }

  void resume() {
    for (auto it = frozen_.rbegin(); it != frozen_.rend(); ++it) {
      ::kill(*it, SIGCONT);
    }
    frozen_.clear();
  }

  std::size_t frozenCount() const { return frozen_.size(); }

 private:
  pid_t postmaster_ = 0;
  std::vector<pid_t> frozen_;
};

struct Answer {
  int status = 0;  // 0: no answer within the client's own timeout
  bool retryAfter = false;
  double seconds = 0;
  std::string body;
};

class FrozenStore : public ::testing::Test {
 protected:
  void SetUp() override {
    url_ = testPostgres();
    if (url_.empty() || std::getenv("CANDYWORKS_TEST_POSTGRES_OWN") == nullptr) {
      GTEST_SKIP() << "needs a PostgreSQL server of its own (ctest runs this suite through "
                      "scripts/with-postgres.sh)";
    }
    server_ = std::make_unique<ServerProcesses>(url_);
    ASSERT_TRUE(server_->found()) << "cannot find the server's processes";
    std::string error;
    // The timeout through the environment, as an operator's unit file would set it.
    service_ = ServiceProcess::start(
        {"--listen", "127.0.0.1:0", "--access-log", "off"},
        {{"CANDYWORKS_DB", url_}, {"CANDYWORKS_STORE_TIMEOUT_MS", std::to_string(kStoreTimeoutMs)}},
        dir_.file("stderr.txt"), &error);
    ASSERT_NE(service_, nullptr) << error;
  }

  // One request on a connection of its own; the client gives up after 20 s, far past any
  // deadline the service should keep.
  Answer request(const std::string& method, const std::string& path, const std::string& token = {},
                 const std::string& body = {}) const {
    httplib::Client client("127.0.0.1", service_->port());
    client.set_read_timeout(20, 0);
    httplib::Headers headers;
    if (!token.empty()) {
      headers.emplace("Authorization", "Bearer " + token);
    }
    const auto start = Clock::now();
    httplib::Result res = method == "GET"   ? client.Get(path.c_str(), headers)
                          : method == "PUT" ? client.Put(path.c_str(), headers, body, "application/json")
                                            : client.Post(path.c_str(), headers, body, "application/json");
    Answer answer;
    answer.seconds = secondsSince(start);
    if (res) {
      answer.status = res->status;
      answer.retryAfter = res->has_header("Retry-After");
      answer.body = res->body;
    }
    return answer;
  }

  std::pair<std::string, std::string> signUp() const {
    const Answer a = request("POST", "/v1/accounts/anonymous");
    EXPECT_EQ(a.status, 201) << a.body;
    if (a.status != 201) {
      return {};
    }
    const auto body = nlohmann::json::parse(a.body);
    return {body["uid"], body["token"]};
  }

  TempDir dir_;
  std::string url_;
  std::unique_ptr<ServerProcesses> server_;
  std::unique_ptr<ServiceProcess> service_;
};

TEST_F(FrozenStore, RequestsGetTheirAnswerAtTheTimeoutAndAllRecoversWithNoAcknowledgedWriteLost) {
  const auto [uidOfMine, tokenOfMine] = signUp();
  const auto [uidOfWriter, tokenOfWriter] = signUp();
  const std::string uid = uidOfMine;
  const std::string token = tokenOfMine;
  const std::string writerUid = uidOfWriter;
  const std::string writerToken = tokenOfWriter;
  ASSERT_FALSE(uid.empty());
  ASSERT_FALSE(writerUid.empty());
  const std::string path = "/v1/data/users/" + uid;
  ASSERT_EQ(request("PUT", path, token, R"({"n":1})").status, 200);

  // One player writes all along, before, during and after the freeze: the last write answered
  // 200 is what must be stored at the end, whatever the unanswered ones did.
  std::atomic<bool> writing{true};
  std::atomic<long long> acknowledged{0};
  std::thread writer([&] {
    for (long long n = 1; writing.load(); ++n) {
      const Answer a =
          request("PUT", "/v1/data/users/" + writerUid, writerToken, "{\"n\":" + std::to_string(n) + "}");
      if (a.status == 200) {
        acknowledged = n;
      }
    }
  });
  // A failed assertion returns early: the writer is stopped and joined on every way out, so the
  // failure is reported instead of ending the program.
  struct StopWriter {
    std::atomic<bool>& writing;
    std::thread& writer;
    ~StopWriter() {
      writing = false;
      if (writer.joinable()) {
        writer.join();
      }
    }
  } stopWriter{writing, writer};
  while (acknowledged.load() < 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  server_->freeze();
  ASSERT_GT(server_->frozenCount(), 3u);
  // Twice: the first round meets connections stuck on the server, the second meets none left
  // to use (each being replaced by a connect that cannot finish).
  for (int round = 0; round < 2; ++round) {
    std::vector<std::pair<std::string, Answer>> answers(4);
    std::vector<std::thread> calls;
    calls.emplace_back([&] { answers[0] = {"PUT", request("PUT", path, token, R"({"n":2})")}; });
    calls.emplace_back([&] { answers[1] = {"GET", request("GET", path, token)}; });
    calls.emplace_back([&] { answers[2] = {"sign-up", request("POST", "/v1/accounts/anonymous")}; });
    calls.emplace_back([&] { answers[3] = {"/readyz", request("GET", "/readyz")}; });
    for (auto& t : calls) {
      t.join();
    }
    for (const auto& [what, a] : answers) {
      EXPECT_EQ(a.status, 503) << what << " in round " << round << " after " << a.seconds << " s";
      EXPECT_TRUE(a.retryAfter) << what;
      // Loose bounds (a loaded machine): the store calls at their deadline, the readiness probe
      // within its own shorter one.
      EXPECT_LT(a.seconds, what == "/readyz" ? 2.0 : 3.0 * kStoreTimeoutMs / 1000.0) << what;
      std::printf("frozen, round %d: %s answered %d after %.3f s\n", round, what.c_str(), a.status,
                  a.seconds);
      std::fflush(stdout);
    }
  }

  server_->resume();
  const auto resumed = Clock::now();
  Answer put;
  while (secondsSince(resumed) < 30 && (put = request("PUT", path, token, R"({"n":3})")).status != 200) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(put.status, 200) << "no write succeeded within 30 s of the server resuming";
  std::printf("resumed: first acknowledged write after %.3f s\n", secondsSince(resumed));
  std::fflush(stdout);
  Answer ready;
  while (secondsSince(resumed) < 30 && (ready = request("GET", "/readyz")).status != 200) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(ready.status, 200);
  std::printf("resumed: /readyz 200 after %.3f s\n", secondsSince(resumed));
  EXPECT_FALSE(signUp().first.empty());

  // Every lane is back: many requests at once, all answered.
  {
    std::vector<std::thread> calls;
    calls.reserve(64);
    std::atomic<int> failed{0};
    for (int i = 0; i < 64; ++i) {
      calls.emplace_back([&, i] {
        const Answer a = i % 2 == 0 ? request("GET", path, token) : request("PUT", path, token, R"({"n":3})");
        if (a.status != 200) {
          ++failed;
        }
      });
    }
    for (auto& t : calls) {
      t.join();
    }
    EXPECT_EQ(failed.load(), 0);
  }

  const long long before = acknowledged.load();
  while (acknowledged.load() < before + 20 && secondsSince(resumed) < 30) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writing = false;
  if (writer.joinable()) {
    writer.join();
  }
  // Writes given up on during the freeze have had every chance to land by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Answer last = request("GET", "/v1/data/users/" + writerUid, writerToken);
  ASSERT_EQ(last.status, 200);
  EXPECT_EQ(nlohmann::json::parse(last.body)["n"].get<long long>(), acknowledged.load())
      << "the last acknowledged write must be the one stored";
  const Answer mine = request("GET", path, token);
  EXPECT_EQ(mine.body, R"({"n":3})");
}

// The store's own backends alone stopped: a write given up on sits in its frozen backend, ready
// to commit the moment it runs again. A later write must not be acknowledged before that
// backend is gone, or the older value would land over it.
TEST_F(FrozenStore, AWriteGivenUpOnCannotLandOverALaterAcknowledgedOne) {
  service_.reset();  // this test talks to the store itself
  std::string error;
  auto store = openStore(url_, StoreOptions{1, 1, 500}, &error);
  ASSERT_NE(store, nullptr) << error;
  const std::string path = "users/" + base64Url(randomBytes(9));
  ASSERT_TRUE(store->writeRecord(path, R"({"v":0})", 1).ok());

  PGconn* admin = PQconnectdb(url_.c_str());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
  PGresult* r = PQexec(admin,
                       "SELECT pid FROM pg_stat_activity "
                       "WHERE application_name = 'candyworks-cloud' AND pid <> pg_backend_pid()");
  std::vector<pid_t> backends;
  for (int row = 0; row < PQntuples(r); ++row) {
    backends.push_back(static_cast<pid_t>(std::atoi(PQgetvalue(r, row, 0))));
  }
  PQclear(r);
  PQfinish(admin);
  ASSERT_FALSE(backends.empty());
  for (const pid_t pid : backends) {
    ::kill(pid, SIGSTOP);
  }
  const StoreStatus stale = store->writeRecord(path, R"({"v":"given up"})", 2);
  EXPECT_FALSE(stale.ok()) << "its backend is stopped: the write cannot have been committed";
  // A fresh connection would take this one at once: it must not, while the write given up on
  // may still commit.
  const bool laterAcknowledged = store->writeRecord(path, R"({"v":"later"})", 3).ok();
  for (const pid_t pid : backends) {
    ::kill(pid, SIGCONT);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the resumed backend does what it holds
  std::optional<std::string> json;
  for (int i = 0; i < 20 && !store->readRecord(path, &json).ok(); ++i) {
  }
  ASSERT_TRUE(json.has_value());
  if (laterAcknowledged) {
    EXPECT_EQ(*json, R"({"v":"later"})") << "an acknowledged write was replaced by one given up on";
  }
  // And writes go through again once nothing given up on can land any more.
  bool landed = false;
  for (int i = 0; i < 40 && !landed; ++i) {
    landed = store->writeRecord(path, R"({"v":"last"})", 4).ok();
  }
  ASSERT_TRUE(landed);
  ASSERT_TRUE(store->readRecord(path, &json).ok());
  EXPECT_EQ(json, R"({"v":"last"})");
}

}  // namespace
}  // namespace cloud::testing
