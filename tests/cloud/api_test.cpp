// The HTTP API, end to end against the real candyworks-cloud binary on a loopback port.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "service_process.h"

namespace cloud::testing {
namespace {

struct Account {
  std::string uid;
  std::string token;
};

class CloudApi : public ::testing::Test {
 protected:
  void SetUp() override { startService({}); }

  // On PostgreSQL the database comes from CANDYWORKS_TEST_POSTGRES (through the environment:
  // its URL carries a password).
  void startService(const std::vector<std::string>& extraArgs, Backend backend = Backend::sqlite) {
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--access-log", logFile()};
    std::vector<std::pair<std::string, std::string>> env;
    if (backend == Backend::postgresql) {
      env.emplace_back("CANDYWORKS_DB", testPostgres());
    } else {
      args.insert(args.end(), {"--db", "sqlite:" + dir_.file("cloud.db")});
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::string error;
    service_.reset();
    service_ = ServiceProcess::start(args, env, dir_.file("stderr.txt"), &error);
    ASSERT_NE(service_, nullptr) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    client_->set_read_timeout(10, 0);
  }

  std::string logFile() const { return dir_.file("access.log"); }

  Account signUp() {
    auto res = client_->Post("/v1/accounts/anonymous");
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (!res) {
      return {};
    }
    EXPECT_EQ(res->status, 201) << res->body;
    const auto body = nlohmann::json::parse(res->body);
    return {body.at("uid").get<std::string>(), body.at("token").get<std::string>()};
  }

  static httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

  httplib::Result get(const std::string& path, const httplib::Headers& headers) {
    return client_->Get(path.c_str(), headers);
  }
  httplib::Result put(const std::string& path, const httplib::Headers& headers, const std::string& body) {
    return client_->Put(path.c_str(), headers, body, "application/json");
  }

  TempDir dir_;
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<httplib::Client> client_;
};

void expectOneLineJsonError(const httplib::Result& res) {
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body.find('\n'), std::string::npos) << res->body;
  const auto body = nlohmann::json::parse(res->body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << res->body;
  EXPECT_TRUE(body.contains("error") && body["error"].is_string()) << res->body;
}

TEST_F(CloudApi, SignUpGivesUrlSafeUidAndLongToken) {
  const Account a = signUp();
  const Account b = signUp();
  EXPECT_EQ(a.token.size(), 43u);  // 256 bits in base64url
  EXPECT_GE(a.uid.size(), 22u);
  EXPECT_EQ(a.uid.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(a.uid, b.uid);
  EXPECT_NE(a.token, b.token);
}

TEST_F(CloudApi, MissingRecordReadsAsNullThenWritesReplaceTheWholeValue) {
  const Account me = signUp();
  const std::string path = "/v1/data/users/" + me.uid;

  auto res = get(path, bearer(me.token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "null");

  // Stored text comes back exactly as sent: number digits and key order included.
  const std::string first = R"({"coin":1.0000000000000002,"level":3,"upgrades":[1,0,0],"zeta":"é"})";
  res = put(path, bearer(me.token), first);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  res = get(path, bearer(me.token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, first);

  const std::string second = R"({"coin":5})";
  ASSERT_TRUE(put(path, bearer(me.token), second));
  res = get(path, bearer(me.token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, second);
}

TEST_F(CloudApi, RecordsOutliveARestart) {
  const Account me = signUp();
  const std::string path = "/v1/data/users/" + me.uid;
  ASSERT_TRUE(put(path, bearer(me.token), R"({"candy":42})"));
  service_->signal(SIGTERM);
  const int status = service_->wait(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  startService({});
  auto res = get(path, bearer(me.token));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"candy":42})");
}

// How a request authenticates in the table below.
enum class Auth { none, own, other, wrong, notBearer };

struct StatusCase {
  const char* name;
  const char* method;
  const char* path;  // "{own}" / "{other}" stand for the two accounts' uids
  Auth auth;
  std::string body;
  int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case on both backends: on PostgreSQL record reads and writes take the store's
// asynchronous path, which must answer every case as the blocking one does.
class CloudApiStatus : public CloudApi,
                       public ::testing::WithParamInterface<std::tuple<Backend, StatusCase>> {};

TEST_P(CloudApiStatus, AnswersWithTheRightStatusAndAOneLineJsonError) {
  const auto& [backend, c] = GetParam();
  if (backend == Backend::postgresql) {
    if (testPostgres().empty()) {
      GTEST_SKIP() << "CANDYWORKS_TEST_POSTGRES is not set (scripts/with-postgres.sh sets it)";
    }
    startService({}, Backend::postgresql);
  }
  const Account own = signUp();
  const Account other = signUp();
  std::string path = c.path;
  for (const auto& [key, uid] : {std::pair{"{own}", own.uid}, std::pair{"{other}", other.uid}}) {
    if (const std::size_t at = path.find(key); at != std::string::npos) {
      path.replace(at, std::string(key).size(), uid);
    }
  }
  httplib::Headers headers;
  switch (c.auth) {
    case Auth::none:
      break;
    case Auth::own:
      headers = bearer(own.token);
      break;
    case Auth::other:
      headers = bearer(other.token);
      break;
    case Auth::wrong:
      headers = bearer(std::string(43, 'A'));  // well-formed, belongs to no one
      break;
    case Auth::notBearer:
      headers = {{"Authorization", "Basic " + own.token}};
      break;
  }
  httplib::Request req;
  req.method = c.method;
  req.path = path;
  req.headers = headers;
  req.body = c.body;
  if (!c.body.empty()) {
    req.set_header("Content-Type", "application/json");
  }
  auto res = client_->send(req);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, c.status) << res->body;
  if (c.status >= 400) {
    expectOneLineJsonError(res);
  }
  if (c.status == 405) {
    EXPECT_TRUE(res->has_header("Allow"));
  }
}

const std::string kBigObject = R"({"pad":")" + std::string(std::size_t{64} * 1024, 'x') + R"("})";
// Deep nesting must not exhaust the parser's stack: the check is iterative.
const std::string kDeepObject = R"({"a":)" + std::string(30000, '[') + std::string(30000, ']') + "}";
const std::string kLargestObject = R"({"pad":")" + std::string(64 * 1024 - 10, 'x') + R"("})";

INSTANTIATE_TEST_SUITE_P(
    Requests, CloudApiStatus,
    ::testing::Combine(
        ::testing::Values(Backend::sqlite, Backend::postgresql),
        ::testing::Values(
            StatusCase{"ReadWithoutToken", "GET", "/v1/data/users/{own}", Auth::none, "", 401},
            StatusCase{"ReadWithUnknownToken", "GET", "/v1/data/users/{own}", Auth::wrong, "", 401},
            StatusCase{"ReadWithOtherScheme", "GET", "/v1/data/users/{own}", Auth::notBearer, "", 401},
            StatusCase{"WriteWithoutToken", "PUT", "/v1/data/users/{own}", Auth::none, "{}", 401},
            StatusCase{"WriteWithUnknownToken", "PUT", "/v1/data/users/{own}", Auth::wrong, "{}", 401},
            StatusCase{"ReadAnotherUsersRecord", "GET", "/v1/data/users/{other}", Auth::own, "", 403},
            StatusCase{"WriteAnotherUsersRecord", "PUT", "/v1/data/users/{other}", Auth::own, "{}", 403},
            StatusCase{"OtherTopLevelPath", "GET", "/v1/data/settings/{own}", Auth::own, "", 403},
            StatusCase{"PathBelowARecord", "PUT", "/v1/data/users/{own}/coins", Auth::own, "{}", 403},
            StatusCase{"DataRoot", "GET", "/v1/data", Auth::own, "", 403},
            StatusCase{"UsersListing", "GET", "/v1/data/users/", Auth::own, "", 403},
            StatusCase{"EncodedTraversal", "GET", "/v1/data/users/%2e%2e%2f{other}", Auth::own, "", 403},
            StatusCase{"BodyIsAnArray", "PUT", "/v1/data/users/{own}", Auth::own, "[1,2]", 400},
            StatusCase{"BodyIsAString", "PUT", "/v1/data/users/{own}", Auth::own, "\"coins\"", 400},
            StatusCase{"BodyIsNull", "PUT", "/v1/data/users/{own}", Auth::own, "null", 400},
            StatusCase{"BodyIsTruncated", "PUT", "/v1/data/users/{own}", Auth::own, "{\"coin\":", 400},
            StatusCase{"BodyHasTrailingGarbage", "PUT", "/v1/data/users/{own}", Auth::own, "{} {}", 400},
            StatusCase{"BodyIsEmpty", "PUT", "/v1/data/users/{own}", Auth::own, "", 400},
            StatusCase{"BodyIsNotUtf8", "PUT", "/v1/data/users/{own}", Auth::own, "{\"a\":\"\xff\"}", 400},
            StatusCase{"BodyOverTheLimit", "PUT", "/v1/data/users/{own}", Auth::own, kBigObject, 413},
            StatusCase{"BodyJustUnderTheLimit", "PUT", "/v1/data/users/{own}", Auth::own, kLargestObject,
                       200},
            StatusCase{"BodyDeeplyNested", "PUT", "/v1/data/users/{own}", Auth::own, kDeepObject, 200},
            StatusCase{"UnknownPath", "GET", "/v1/nothing", Auth::own, "", 404},
            StatusCase{"RootPath", "GET", "/", Auth::none, "", 404},
            StatusCase{"DeleteARecord", "DELETE", "/v1/data/users/{own}", Auth::own, "", 405},
            StatusCase{"PostToARecord", "POST", "/v1/data/users/{own}", Auth::own, "{}", 405},
            StatusCase{"ReadTheSignUpRoute", "GET", "/v1/accounts/anonymous", Auth::none, "", 405},
            StatusCase{"WriteHealth", "PUT", "/healthz", Auth::none, "{}", 405},
            StatusCase{"Health", "GET", "/healthz", Auth::none, "", 200},
            StatusCase{"Ready", "GET", "/readyz", Auth::none, "", 200},
            StatusCase{"WriteReady", "POST", "/readyz", Auth::none, "{}", 405})),
    [](const ::testing::TestParamInfo<std::tuple<Backend, StatusCase>>& info) {
      return std::string(std::get<0>(info.param) == Backend::sqlite ? "SQLite_" : "PostgreSQL_") +
             std::get<1>(info.param).name;
    });

TEST_F(CloudApi, OversizedChunkedBodyIsRefusedWithoutBeingKept) {
  const Account me = signUp();
  // Chunked bodies carry no length up front; the limit must hold for them too.
  std::size_t sent = 0;
  const std::string chunk(std::size_t{16} * 1024, ' ');
  auto res = client_->Put(("/v1/data/users/" + me.uid).c_str(), bearer(me.token),
                          [&](size_t, httplib::DataSink& sink) {
                            if (sent == 0) {
                              sink.write("{", 1);
                            }
                            if (sent < std::size_t{128} * 1024) {
                              sink.write(chunk.data(), chunk.size());
                              sent += chunk.size();
                            } else {
                              sink.write("}", 1);
                              sink.done();
                            }
                            return true;
                          },
                          "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  auto read = get("/v1/data/users/" + me.uid, bearer(me.token));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->body, "null");
}

TEST_F(CloudApi, ClientsThatStallAreDisconnected) {
  startService({"--read-timeout-ms", "300", "--keepalive-timeout", "1"});
  struct Case {
    const char* what;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"silent after connecting", ""},
      {"headers never finished", "GET /healthz HTTP/1.1\r\nHost: x\r\n"},
      {"body never finished", "PUT /v1/data/users/x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{"},
  };
  for (const Case& c : cases) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(service_->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(send(fd, c.sent.data(), c.sent.size(), 0), static_cast<ssize_t>(c.sent.size()));
    // Generous bound: only there so that a server that never hangs up fails instead of hanging.
    timeval bound{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    char buffer[512];
    ssize_t n = 0;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(n, 0) << c.what << ": the server must close the connection";
    close(fd);
  }
  auto res = client_->Get("/healthz");
  ASSERT_TRUE(res) << "stalled clients must not take the service down";
  EXPECT_EQ(res->status, 200);
}

TEST_F(CloudApi, SignUpsAreRateLimitedPerAddress) {
  startService({"--signup-burst", "3", "--signup-per-minute", "1"});
  for (int i = 0; i < 3; ++i) {
    auto res = client_->Post("/v1/accounts/anonymous");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201);
  }
  auto res = client_->Post("/v1/accounts/anonymous");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 429);
  expectOneLineJsonError(res);
  const int retryAfter = std::atoi(res->get_header_value("Retry-After").c_str());
  EXPECT_GE(retryAfter, 1);
  EXPECT_LE(retryAfter, 60);
}

// Behind our own proxy every connection comes from the proxy: the client is the address it
// forwards, for the limit and the log alike, and only a trusted peer is believed.
TEST(CloudBinary, ForwardedClientAddressCountsOnlyFromTrustedProxies) {
  struct Case {
    const char* trusted;
    std::vector<int> expected;  // the statuses of the sign-ups below, in order
    const char* logged;         // the address the log shows for the first ones, let in
    const char* neverLogged;    // an address the log must not show
  };
  // Two sign-ups an address: a, a, b, b, then a third from a.
  const std::vector<Case> cases = {
      {"127.0.0.0/8,::1", {201, 201, 201, 201, 429}, "198.51.100.1", "127.0.0.1"},
      // A peer outside the trusted networks: its header is ignored, so all five share the
      // loopback peer's allowance.
      {"10.0.0.0/8", {201, 201, 429, 429, 429}, "127.0.0.1", "198.51.100.1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::vector<std::string> args{"--listen",
                                        "127.0.0.1:0",
                                        "--db",
                                        "sqlite:" + dir.file("x.db"),
                                        "--access-log",
                                        dir.file("access.log"),
                                        "--signup-burst",
                                        "2",
                                        "--signup-per-minute",
                                        "0"};
    std::string error;
    auto service = ServiceProcess::start(args, {{"CANDYWORKS_TRUSTED_PROXIES", c.trusted}},
                                         dir.file("stderr.txt"), &error);
    ASSERT_NE(service, nullptr) << error;
    httplib::Client client("127.0.0.1", service->port());
    client.set_read_timeout(10, 0);
    std::vector<int> statuses;
    // A proxy that heard the client through another of ours appends both: the client is the
    // rightmost address that is not a trusted proxy.
    for (const char* forwarded : {"198.51.100.1", "203.0.113.5, 198.51.100.1", "198.51.100.2",
                                  "198.51.100.2, 127.0.0.9", "198.51.100.1"}) {
      auto res =
          client.Post("/v1/accounts/anonymous", {{"X-Forwarded-For", forwarded}}, "", "application/json");
      ASSERT_TRUE(res);
      statuses.push_back(res->status);
    }
    EXPECT_EQ(statuses, c.expected) << c.trusted;
    service->signal(SIGTERM);
    service->wait(20000);
    // Lines are written as answers finish; each request came on a connection of its own, so
    // the log need not keep the order they were sent in.
    const std::string log = readFile(dir.file("access.log"));
    EXPECT_NE(log.find(" " + std::string(c.logged) + " \"POST /v1/accounts/anonymous\" 201"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(" " + std::string(c.neverLogged) + " \"POST"), std::string::npos) << log;
  }
}

TEST_F(CloudApi, AccessLogHasALinePerRequestAndNeverAToken) {
  const Account me = signUp();
  const std::string path = "/v1/data/users/" + me.uid;
  ASSERT_TRUE(put(path, bearer(me.token), R"({"coin":1})"));
  ASSERT_TRUE(get(path, bearer(me.token)));
  const std::string madeUp = "Zz" + std::string(41, 'q');
  ASSERT_TRUE(get(path, bearer(madeUp)));
  // A token pasted into the query string by a careless client stays out of the log too.
  ASSERT_TRUE(client_->Get((path + "?access_token=" + me.token).c_str(), bearer(me.token)));

  service_->signal(SIGTERM);
  ASSERT_NE(service_->wait(20000), -1);
  const std::string log = readFile(logFile());
  EXPECT_NE(log.find("\"POST /v1/accounts/anonymous\" 201"), std::string::npos) << log;
  EXPECT_NE(log.find("\"PUT " + path + "\" 200"), std::string::npos) << log;
  EXPECT_NE(log.find("\"GET " + path + "\" 401"), std::string::npos) << log;
  const std::string everything = log + readFile(dir_.file("stderr.txt"));
  EXPECT_EQ(everything.find(me.token), std::string::npos);
  EXPECT_EQ(everything.find(madeUp), std::string::npos);
}

TEST_F(CloudApi, FilesTheServiceCreatesAreReadableByItsOwnerOnly) {
  const Account me = signUp();
  ASSERT_TRUE(put("/v1/data/users/" + me.uid, bearer(me.token), R"({"coin":1})"));
  for (const char* name : {"cloud.db", "cloud.db-wal", "cloud.db-shm", "access.log"}) {
    struct stat info {};
    ASSERT_EQ(stat(dir_.file(name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

TEST_F(CloudApi, MetricsCountRequestsByRouteAndStatus) {
  const Account me = signUp();
  ASSERT_TRUE(get("/v1/data/users/" + me.uid, bearer(me.token)));
  ASSERT_TRUE(get("/v1/data/users/" + me.uid, {}));
  const std::vector<std::string> expected = {
      "candyworks_http_requests_total{route=\"signup\",status=\"201\"} 1",
      "candyworks_http_requests_total{route=\"record\",status=\"200\"} 1",
      "candyworks_http_requests_total{route=\"record\",status=\"401\"} 1",
      "candyworks_http_request_duration_seconds_count{route=\"record\"} 2",
      "candyworks_store_errors_total{operation=\"write\"} 0"};
  // A request is counted once its answer has gone out, so the answer to the last one can reach
  // us a moment before its count does: ask again for a short while.
  std::string body;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto res = client_->Get("/metrics");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->get_header_value("Content-Type").find("text/plain"), std::string::npos);
    body = res->body;
    if (std::all_of(expected.begin(), expected.end(),
                    [&](const std::string& line) { return body.find(line) != std::string::npos; })) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const std::string& line : expected) {
    EXPECT_NE(body.find(line), std::string::npos) << line << "\n" << body;
  }
}

TEST(CloudBinary, RefusesBadSettingsWithAReason) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {{"--db", "postgresql://app:hunter2@127.0.0.1/candy"}, "password"},
      {{"--db", "mysql://127.0.0.1/candy"}, "unknown database"},
      {{"--threads", "zero"}, "--threads"},
      {{"--tls-cert", "/nonexistent/cert.pem"}, "--tls-key"},
      {{"--bogus"}, "unknown argument"},
      {{"--db", "host=127.0.0.1 dbname=candy password=hunter2"}, "password"},
      {{"--trusted-proxies", "10.0.0.0/8,10.0.0.0/33"}, "\"10.0.0.0/33\" is not an IPv4 or IPv6 network"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--db", "sqlite:" + dir.file("x.db")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string error;
    auto process = ServiceProcess::start(args, {}, dir.file("stderr" + std::to_string(i)), &error);
    EXPECT_EQ(process, nullptr);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
  }
}

TEST(CloudBinaryOnPostgres, InstancesShareOneDatabase) {
  const std::string url = testPostgres();
  if (url.empty()) {
    GTEST_SKIP() << "CANDYWORKS_TEST_POSTGRES is not set (scripts/with-postgres.sh sets it)";
  }
  TempDir dir;
  // The URL carries a password, so it goes through the environment, never the command line.
  const std::vector<std::string> args{"--listen", "127.0.0.1:0",         "--access-log",
                                      "off",      "--store-connections", "2"};
  std::string error;
  auto first = ServiceProcess::start(args, {{"CANDYWORKS_DB", url}}, dir.file("first.txt"), &error);
  ASSERT_NE(first, nullptr) << error;
  auto second = ServiceProcess::start(args, {{"CANDYWORKS_DB", url}}, dir.file("second.txt"), &error);
  ASSERT_NE(second, nullptr) << error;

  httplib::Client a("127.0.0.1", first->port());
  httplib::Client b("127.0.0.1", second->port());
  httplib::Client* instances[2] = {&a, &b};
  struct Player {
    std::string path;
    httplib::Headers auth;
  };
  std::vector<Player> players;
  for (int i = 0; i < 4; ++i) {
    auto signedUp = instances[i % 2]->Post("/v1/accounts/anonymous");
    ASSERT_TRUE(signedUp);
    ASSERT_EQ(signedUp->status, 201);
    const auto account = nlohmann::json::parse(signedUp->body);
    players.push_back({"/v1/data/users/" + account["uid"].get<std::string>(),
                       {{"Authorization", "Bearer " + account["token"].get<std::string>()}}});
  }

  // Writes land through both instances, players interleaved; every acknowledged one reads back
  // at once through the other (accounts made through one are known to the other too).
  for (int round = 0; round < 20; ++round) {
    for (std::size_t p = 0; p < players.size(); ++p) {
      httplib::Client& writer = *instances[(round + p) % 2];
      httplib::Client& reader = *instances[(round + p + 1) % 2];
      const std::string record =
          "{\"round\":" + std::to_string(round) + ",\"player\":" + std::to_string(p) + "}";
      auto res = writer.Put(players[p].path.c_str(), players[p].auth, record, "application/json");
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200) << res->body;
      res = reader.Get(players[p].path.c_str(), players[p].auth);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->body, record) << "round " << round << ", player " << p;
    }
  }
  auto res = b.Get("/v1/data/users/someoneelse", players[0].auth);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  const std::string logs = readFile(dir.file("first.txt")) + readFile(dir.file("second.txt"));
  const std::size_t at = url.find('@');
  const std::size_t colon = url.rfind(':', at);
  if (at != std::string::npos && colon != std::string::npos && colon > url.find("://") + 3) {
    EXPECT_EQ(logs.find(url.substr(colon, at - colon)), std::string::npos)
        << "the password must not be logged";
  }
}

// Bodies are taken only as one whole JSON object, and what is stored comes back byte for byte,
// the same from either backend.

class StrictBodies : public ::testing::TestWithParam<Backend> {};

TEST_P(StrictBodies, OnlyOneWholeObjectIsStoredAndItComesBackExactly) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> args{"--listen", "127.0.0.1:0", "--access-log", "off"};
  if (GetParam() == Backend::postgresql) {
    if (testPostgres().empty()) {
      GTEST_SKIP() << "CANDYWORKS_TEST_POSTGRES is not set (scripts/with-postgres.sh sets it)";
    }
    env.emplace_back("CANDYWORKS_DB", testPostgres());
  } else {
    args.insert(args.end(), {"--db", "sqlite:" + dir.file("cloud.db")});
  }
  std::string error;
  auto service = ServiceProcess::start(args, env, dir.file("stderr.txt"), &error);
  ASSERT_NE(service, nullptr) << error;
  httplib::Client client("127.0.0.1", service->port());
  auto signedUp = client.Post("/v1/accounts/anonymous");
  ASSERT_TRUE(signedUp);
  const auto account = nlohmann::json::parse(signedUp->body);
  const std::string path = "/v1/data/users/" + account["uid"].get<std::string>();
  const httplib::Headers auth{{"Authorization", "Bearer " + account["token"].get<std::string>()}};
  const std::string stored = R"({"coin":1})";
  ASSERT_EQ(client.Put(path.c_str(), auth, stored, "application/json")->status, 200);

  using namespace std::string_literals;
  const std::vector<std::pair<std::string, int>> cases = {
      {"{\"coin\":1}\0{\"coin\":999999} and no JSON at all"s, 400},
      {"{\"coin\":1}\0"s, 400},
      {"{\"co\0in\":1}"s, 400},
      {"\0{\"coin\":1}"s, 400},
      {"{\"coin\":1} x"s, 400},
      {"{\"name\":\"\\u0000\",\"gem\":2}"s, 200},  // an escaped NUL is a real JSON string
      {"{\"zeta\":\"\xc3\xa9\", \"n\" : 1.50}\n"s, 200},
  };
  for (const auto& [body, status] : cases) {
    auto res = client.Put(path.c_str(), auth, body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, status) << body;
    const std::string expected = status == 200 ? body : stored;
    res = client.Get(path.c_str(), auth);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, expected) << "after " << body;
    if (status == 200) {
      ASSERT_EQ(client.Put(path.c_str(), auth, stored, "application/json")->status, 200);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StrictBodies, ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace cloud::testing
