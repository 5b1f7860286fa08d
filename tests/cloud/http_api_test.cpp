// The HTTP rules in-process, where a store can be made to fail.

#include "cloud/http_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "cloud/access_log.h"
#include "service_process.h"

namespace cloud {
namespace {

// A database that is down: every call fails.
class DownStore final : public Store {
 public:
  // Each failing call leaves its out parameter untouched, so a caller has to look at the status
  // before it reads the optional.
  StoreStatus insertAccount(const std::string&, const Bytes&, std::int64_t) override { return down(); }
  StoreStatus findAccount(const std::string&, std::optional<Bytes>*) override { return down(); }
  StoreStatus findUidByTokenHash(const Bytes&, std::optional<std::string>*) override { return down(); }
  StoreStatus readRecord(const std::string&, std::optional<std::string>*) override { return down(); }
  StoreStatus writeRecord(const std::string&, const std::string&, std::int64_t) override { return down(); }
  void close() override {}
  const char* backendName() const override { return "down"; }

 private:
  // The host name in the message is a marker: the test below looks for it in the operator's event
  // line and for its absence from the response body.
  static StoreStatus down() { return StoreStatus::failure("connection refused to db.internal"); }
};

TEST(HttpApi, StoreFailuresAre503CountedAndLoggedForTheOperatorOnly) {
  DownStore store;
  Accounts accounts(store);
  Records records(store);
  RateLimiter signups({100, 1, 100});
  Metrics metrics;
  std::vector<std::string> events;
  // The callback keeps a reference to `events`, which is why the vector is declared before the api
  // and outlives it.
  HttpApi api(accounts, records, signups, metrics, [&](const std::string& line) { events.push_back(line); });

  // Forty-three characters pass the header check, so the GET and the PUT get as far as the store
  // instead of ending in a 401.
  const std::string authorization = "Bearer " + std::string(43, 'A');
  const std::vector<ApiRequest> requests = {
      {"POST", "/v1/accounts/anonymous", "", "127.0.0.1", ""},
      {"GET", "/v1/data/users/abc", authorization, "127.0.0.1", ""},
      {"PUT", "/v1/data/users/abc", authorization, "127.0.0.1", "{}"},
  };
  for (const ApiRequest& r : requests) {
    const ApiResponse response = api.handle(r);
    EXPECT_EQ(response.status, 503) << r.method;
    EXPECT_EQ(response.body.find("db.internal"), std::string::npos) << "the client learns nothing internal";
    EXPECT_TRUE(nlohmann::json::parse(response.body).contains("error"));
  }
  EXPECT_EQ(events.size(), requests.size());
  EXPECT_NE(events.front().find("db.internal"), std::string::npos);
  // All three failures count as "account": the sign-up fails on its insert, and both data requests
  // fail while their token is being looked up, before any record is read or written.
  EXPECT_NE(metrics.render().find("candyworks_store_errors_total{operation=\"account\"} 3"),
            std::string::npos);
}

TEST(HttpApi, BearerSchemeIsCaseInsensitiveAndMalformedHeadersAre401) {
  DownStore store;  // never reached: these are refused before any lookup
  Accounts accounts(store);
  Records records(store);
  RateLimiter signups({1, 1, 1});
  Metrics metrics;
  // The event callback is empty here, and the store failure at the end of this test must still
  // come back as a plain 503.
  HttpApi api(accounts, records, signups, metrics, {});
  // In turn: no header, a scheme with no space, an empty token, another scheme, a token that is
  // too short, and a lower-case scheme with characters that make no token. A 503 for one of these
  // would mean that the store had been asked.
  for (const char* header : {"", "Bearer", "Bearer ", "Token abc", "Bearer short", "bearer ????"}) {
    const ApiResponse response = api.handle({"GET", "/v1/data/users/abc", header, "127.0.0.1", ""});
    EXPECT_EQ(response.status, 401) << header;
  }
  // A well-formed token does reach the store (which is down here).
  const std::string token(43, 'A');
  // This store can only fail, so the 503 is the proof that the mixed-case scheme and the token
  // were accepted.
  EXPECT_EQ(api.handle({"GET", "/v1/data/users/abc", "bEaReR " + token, "127.0.0.1", ""}).status, 503);
}

// A store whose asynchronous calls answer later, from a thread of their own, only once the call
// that handed them in has returned: what a blocking caller gets from such a store it must have
// waited for.
class ElsewhereStore final : public Store {
 public:
  // The threads use the mutex and the maps, so they must end before the members go, and destroying
  // a joinable std::thread would terminate the process. The vector is walked without the lock, so
  // no call may be handed in once destruction has begun.
  ~ElsewhereStore() override {
    for (std::thread& t : threads_) {
      t.join();
    }
  }

  StoreStatus insertAccount(const std::string& uid, const Bytes& hash, std::int64_t) override {
    std::lock_guard lock(mutex_);
    accounts_[uid] = hash;
    return {};
  }
  // An unknown uid is a success with an empty optional, which keeps "no such account" apart from a
  // store that failed.
  StoreStatus findAccount(const std::string& uid, std::optional<Bytes>* hash) override {
    std::lock_guard lock(mutex_);
    const auto it = accounts_.find(uid);
    *hash = it == accounts_.end() ? std::nullopt : std::optional<Bytes>(it->second);
    return {};
  }
  // The map is keyed by uid, so finding a hash takes a walk over all accounts. The result is
  // cleared first, so that a value left in it by the caller can't pass for a match.
  StoreStatus findUidByTokenHash(const Bytes& hash, std::optional<std::string>* uid) override {
    std::lock_guard lock(mutex_);
    *uid = std::nullopt;
    for (const auto& [u, h] : accounts_) {
      if (h == hash) {
        *uid = u;
      }
    }
    return {};
  }
  StoreStatus readRecord(const std::string& path, std::optional<std::string>* json) override {
    std::lock_guard lock(mutex_);
    const auto it = records_.find(path);
    *json = it == records_.end() ? std::nullopt : std::optional<std::string>(it->second);
    return {};
  }
  StoreStatus writeRecord(const std::string& path, const std::string& json, std::int64_t) override {
    std::lock_guard lock(mutex_);
    records_[path] = json;
    return {};
  }

  // The path is copied and the callback moved into the task, because the caller's references may
  // be gone when it runs. The blocking readRecord takes the lock and releases it before `done` is
  // called, so a callback may call the store again without deadlock.
  void readRecordAsync(const std::string& path, RecordDone done) override {
    later([this, path, done = std::move(done)] {
      std::optional<std::string> json;
      const StoreStatus status = readRecord(path, &json);
      done(status, std::move(json));
    });
  }
  void findAccountAsync(const std::string& uid, AccountDone done) override {
    later([this, uid, done = std::move(done)] {
      std::optional<Bytes> hash;
      const StoreStatus status = findAccount(uid, &hash);
      done(status, std::move(hash));
    });
  }
  void findUidByTokenHashAsync(const Bytes& hash, OwnerDone done) override {
    later([this, hash, done = std::move(done)] {
      std::optional<std::string> uid;
      const StoreStatus status = findUidByTokenHash(hash, &uid);
      done(status, std::move(uid));
    });
  }
  void writeRecordAsync(const std::string& path, const std::string& json, std::int64_t updated,
                        const WriteDone& done) override {
    // The write finishes and lets go of the lock before `done` receives its status.
    later([this, path, json, updated, done] { done(writeRecord(path, json, updated)); });
  }
  bool callsAreAsync() const override { return true; }
  void close() override {}
  const char* backendName() const override { return "elsewhere"; }

  // Counts calls when they are handed in, not when their answers have run.
  int answeredElsewhere() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  // Runs `answer` on a new thread once this call has returned.
  void later(std::function<void()> answer) {
    // The new thread holds its own copy of the shared future, so the state it waits on outlives
    // this function's promise.
    auto handedIn = std::make_shared<std::promise<void>>();
    std::shared_future<void> returned = handedIn->get_future().share();
    {
      // Several threads may hand in calls at once, so the counter and the vector of threads change
      // under the same lock as the data.
      std::lock_guard lock(mutex_);
      ++answered_;
      threads_.emplace_back([returned, answer = std::move(answer)] {
        returned.wait();
        answer();
      });
    }
    // No answer can start before this last statement, so a caller that reads its result without
    // waiting finds it still unset.
    handedIn->set_value();
  }

  std::mutex mutex_;
  std::map<std::string, Bytes> accounts_;
  std::map<std::string, std::string> records_;
  std::vector<std::thread> threads_;
  int answered_ = 0;
};

TEST(HttpApi, BlockingAnswersWaitForAStoreThatAnswersFromItsOwnThreads) {
  ElsewhereStore store;
  Accounts accounts(store);
  Records records(store);
  RateLimiter signups({100, 1, 100});
  Metrics metrics;
  HttpApi api(accounts, records, signups, metrics, {});
  const auto signUp = [&] {
    const nlohmann::json account =
        nlohmann::json::parse(api.handle({"POST", "/v1/accounts/anonymous", "", "127.0.0.1", ""}).body);
    return std::pair{account["uid"].get<std::string>(), "Bearer " + account["token"].get<std::string>()};
  };
  const auto [uid, bearer] = signUp();
  // The second account gives a token that is valid but belongs to someone else, which must lead to
  // 403, where an unknown token leads to 401.
  const auto [otherUid, otherBearer] = signUp();
  // Accounts made here are cached; a second Accounts over the same store has to look them up.
  Accounts uncached(store);
  // Both apis share the records, so what one writes the other must read back; only the account
  // cache differs.
  HttpApi coldApi(uncached, records, signups, metrics, {});

  struct Step {
    HttpApi* api;
    const char* method;
    std::string uid;
    std::string authorization;
    std::string body;
    int status;
    std::string answer;  // checked when not empty
  };
  // The order matters, since the reads expect what earlier steps wrote: level 3 is written through
  // the warm api and read through both, level 1 goes in through the cold one and is read through
  // the warm one. The final "[]" is valid JSON but not an object, hence 400.
  const std::vector<Step> steps = {
      {&api, "PUT", uid, bearer, R"({"level":3})", 200, R"({"ok":true})"},
      {&api, "GET", uid, bearer, "", 200, R"({"level":3})"},
      {&coldApi, "GET", uid, bearer, "", 200, R"({"level":3})"},
      {&coldApi, "PUT", otherUid, otherBearer, R"({"level":1})", 200, ""},
      {&api, "GET", otherUid, otherBearer, "", 200, R"({"level":1})"},
      {&api, "GET", otherUid, bearer, "", 403, ""},
      {&coldApi, "PUT", uid, otherBearer, "{}", 403, ""},
      {&api, "GET", uid, "Bearer " + std::string(43, 'A'), "", 401, ""},
      {&api, "PUT", uid, bearer, "[]", 400, ""},
  };
  for (const Step& step : steps) {
    const std::string path = "/v1/data/users/" + step.uid;
    const ApiResponse response =
        step.api->handle({step.method, path, step.authorization, "127.0.0.1", step.body});
    EXPECT_EQ(response.status, step.status) << step.method << " " << step.body;
    if (!step.answer.empty()) {
      EXPECT_EQ(response.body, step.answer) << step.method;
    }
  }
  // Without this check the test would also pass if the api used only the store's blocking calls,
  // which need no waiting.
  EXPECT_GT(store.answeredElsewhere(), 0) << "the answers came through the asynchronous calls";
}

TEST(Metrics, HistogramBucketsAreCumulativeAndMatchTheCount) {
  Metrics metrics;
  // 0.0004 falls within the 0.0005 bucket, 0.003 first within 0.005, and 7.0 is above 2.5 and
  // shows only in +Inf, so the buckets read 1, 2, 2 and 3. The histogram isn't split by status, so
  // the 503 counts there too.
  metrics.observe(Route::record, 200, 0.0004);
  metrics.observe(Route::record, 200, 0.003);
  metrics.observe(Route::record, 503, 7.0);
  EXPECT_EQ(metrics.requests(Route::record, 200), 2u);
  const std::string text = metrics.render();
  // The newline closing each expected line keeps a value of 1 from matching 10.
  for (const char* line :
       {"candyworks_http_request_duration_seconds_bucket{route=\"record\",le=\"0.0005\"} 1\n",
        "candyworks_http_request_duration_seconds_bucket{route=\"record\",le=\"0.005\"} 2\n",
        "candyworks_http_request_duration_seconds_bucket{route=\"record\",le=\"2.5\"} 2\n",
        "candyworks_http_request_duration_seconds_bucket{route=\"record\",le=\"+Inf\"} 3\n",
        "candyworks_http_request_duration_seconds_count{route=\"record\"} 3\n",
        "candyworks_http_requests_total{route=\"record\",status=\"503\"} 1\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(Metrics, EachApiPathCountsUnderItsOwnRoute) {
  // The last pair shows that the tuning path must match whole: with a further segment it counts as
  // "other".
  for (const auto& [path, route] :
       {std::pair{"/v1/accounts/anonymous", "signup"}, std::pair{"/v1/data/users/abc", "record"},
        std::pair{"/v1/tuning", "tuning"}, std::pair{"/readyz", "readyz"},
        std::pair{"/v1/tuning/x", "other"}}) {
    // Both sides are C strings, and EXPECT_EQ would compare their addresses.
    EXPECT_STREQ(routeName(routeOf(path)), route) << path;
  }
}

TEST(AccessLog, EscapesWhatCouldForgeALine) {
  // The newline becomes \x0a and each quote \x22, so the request stays on one line and inside its
  // quotes. The time is in milliseconds since the epoch, its last three digits giving .123, and
  // 0.00125 seconds prints as 1.25ms.
  const std::string line = AccessLog::format(
      {"10.0.0.7", "GET", "/v1/data/users/x\n2024 fake \"line\"", 404, 21, 0.00125}, 1714564800123);
  EXPECT_EQ(line,
            "2024-05-01T12:00:00.123Z 10.0.0.7 \"GET /v1/data/users/x\\x0a2024 fake \\x22line\\x22\" 404 21B "
            "1.25ms\n");
}

// Lines recorded by many threads at once reach the file whole, each once and in each thread's
// order: flush() returns once they are there, and closing the log writes the ones still waiting.
TEST(AccessLog, EveryLineFromManyThreadsReachesTheFileWholeAndInOrder) {
  testing::TempDir dir;
  const std::string file = dir.file("access.log");
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  // Reads the file afresh on each call and returns how many lines parsed in full.
  const auto count = [&] {
    std::ifstream in(file);
    std::map<int, int> next;  // thread -> the line number it should log next
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
      int thread = 0;
      int number = 0;
      const auto at = line.find("\"GET /t");
      // The timestamp takes 24 characters with its Z at index 23; the size check keeps substr from
      // throwing on a shorter line.
      EXPECT_EQ(line.size() > 24 ? line.substr(23, 1) : "", "Z") << line;
      EXPECT_NE(at, std::string::npos) << line;
      EXPECT_EQ(line.substr(line.size() - 2), "ms") << line;
      if (at == std::string::npos || std::sscanf(line.c_str() + at, "\"GET /t%d/%d", &thread, &number) != 2) {
        continue;
      }
      // A thread's first number must be 0, as the map starts new entries there. A lost, repeated
      // or swapped line shows as a mismatch, and the next line resets the expectation: after 5
      // then 7, 6 was expected and 8 comes next.
      EXPECT_EQ(number, next[thread]) << line;
      next[thread] = number + 1;
      ++lines;
    }
    return lines;
  };
  std::string error;
  auto log = AccessLog::open(file, &error);
  ASSERT_NE(log, nullptr) << error;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        log->record({"127.0.0.1", "GET", path, 200, 11, 0.0001});
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // With every thread joined, no record() is still under way, so the flush has to account for all
  // 16000 lines.
  log->flush();
  EXPECT_EQ(count(), kThreads * kLines);
  // These lines use thread number 8, which no worker had, so their numbering starts at 0 again. No
  // flush follows, which leaves it to closing the log to bring the total to 18000.
  for (int i = 0; i < kLines; ++i) {
    log->record(
        {"127.0.0.1", "GET", "/t" + std::to_string(kThreads) + "/" + std::to_string(i), 200, 11, 0.0001});
  }
  log.reset();
  EXPECT_EQ(count(), (kThreads + 1) * kLines);
}

}  // namespace
}  // namespace cloud
