// cloud_load: our load generator for candyworks-cloud.
//
// Starts the service in-process (SQLite in a temporary folder; PostgreSQL too when
// CANDYWORKS_TEST_POSTGRES or --postgres names a server) or drives a running local one (--url),
// and reports durable writes/s, reads/s and p50/p99 latency at 1, 16 and 64 concurrent
// keep-alive clients. Every phase is bounded in requests and in time, and only loopback
// targets are accepted: this is a bench for this machine, not a tool to aim elsewhere.

#include <httplib.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/service.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string url;       // a running service; empty = start our own
  std::string postgres;  // PostgreSQL for a second in-process run
  std::vector<int> clients{1, 16, 64};
  double seconds = 3.0;            // per phase
  long long maxRequests = 300000;  // per phase
  int recordBytes = 300;
};

struct Target {
  std::string host;
  int port = 0;
};

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::optional<Target> parseUrl(const std::string& url, std::string* error) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) {
    *error = "--url must be http://HOST:PORT";
    return std::nullopt;
  }
  std::string rest = url.substr(scheme.size());
  rest = rest.substr(0, rest.find('/'));
  Target t;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    t.host = rest.substr(1, close - 1);
    rest = close + 1 < rest.size() ? rest.substr(close + 1) : "";
  } else {
    const std::size_t colon = rest.rfind(':');
    t.host = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon);
  }
  t.port = rest.size() > 1 && rest.front() == ':' ? std::atoi(rest.c_str() + 1) : 80;
  if (!isLoopbackHost(t.host)) {
    *error = "refusing " + t.host + ": cloud_load only sends traffic to loopback addresses";
    return std::nullopt;
  }
  return t;
}

bool postgresIsLocal(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (options == nullptr) {
    PQfreemem(error);
    return false;
  }
  bool local = true;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    const std::string key = o->keyword;
    if ((key == "host" || key == "hostaddr") && o->val != nullptr && *o->val != '\0' && o->val[0] != '/') {
      local = local && isLoopbackHost(o->val);
    }
  }
  PQconninfoFree(options);
  return local;
}

struct Account {
  std::string uid;
  std::string token;
};

std::unique_ptr<httplib::Client> makeClient(const Target& t) {
  auto client = std::make_unique<httplib::Client>(t.host, t.port);
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);
  client->set_connection_timeout(2, 0);
  client->set_read_timeout(10, 0);
  client->set_write_timeout(10, 0);
  return client;
}

// One account per client where the sign-up limit allows; clients share accounts beyond that.
std::vector<Account> makeAccounts(const Target& t, int count) {
  std::vector<Account> accounts;
  auto client = makeClient(t);
  for (int i = 0; i < count; ++i) {
    auto res = client->Post("/v1/accounts/anonymous");
    if (!res || res->status != 201) {
      break;
    }
    const auto body = nlohmann::json::parse(res->body);
    accounts.push_back({body["uid"], body["token"]});
  }
  return accounts;
}

struct PhaseResult {
  long long ok = 0;
  long long errors = 0;
  double seconds = 0;
  double p50ms = 0;
  double p99ms = 0;
};

double percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) {
    return 0;
  }
  const auto index = static_cast<std::size_t>(std::lround(p * static_cast<double>(sorted.size() - 1)));
  return sorted[std::min(index, sorted.size() - 1)];
}

PhaseResult runPhase(const Target& t, const std::vector<Account>& accounts, int clients, bool write,
                     const Options& options) {
  std::atomic<long long> budget{options.maxRequests};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::vector<long long> errors(static_cast<std::size_t>(clients), 0);
  std::string pad(static_cast<std::size_t>(std::max(0, options.recordBytes - 120)), 'x');
  Clock::time_point start;
  Clock::time_point deadline;

  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const Account& account = accounts[static_cast<std::size_t>(c) % accounts.size()];
      auto client = makeClient(t);
      const std::string path = "/v1/data/users/" + account.uid;
      const httplib::Headers auth{{"Authorization", "Bearer " + account.token}};
      // Connect before the clock starts: the bench measures requests, not handshakes.
      client->Get("/healthz");
      ++ready;
      while (!go.load()) {
        std::this_thread::yield();
      }
      auto& mine = latencies[static_cast<std::size_t>(c)];
      mine.reserve(65536);
      for (long long n = 0; Clock::now() < deadline && budget.fetch_sub(1) > 0; ++n) {
        const auto t0 = Clock::now();
        httplib::Result res =
            write ? client->Put(path.c_str(), auth,
                                R"({"coin":)" + std::to_string(n) +
                                    R"(.5,"candy":12345678.25,"gem":40,"level":3,"energy":9,)"
                                    R"("upgrades":[4,2,1,0,0,0,0,0,0,0],"lastOnline":1714564800,"pad":")" +
                                    pad + "\"}",
                                "application/json")
                  : client->Get(path.c_str(), auth);
        const auto t1 = Clock::now();
        if (res && res->status == 200) {
          mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        } else {
          ++errors[static_cast<std::size_t>(c)];
        }
      }
    });
  }
  while (ready.load() < clients) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  start = Clock::now();
  deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  go = true;
  for (auto& th : threads) {
    th.join();
  }
  PhaseResult result;
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (std::size_t c = 0; c < latencies.size(); ++c) {
    all.insert(all.end(), latencies[c].begin(), latencies[c].end());
    result.errors += errors[c];
  }
  std::sort(all.begin(), all.end());
  result.ok = static_cast<long long>(all.size());
  result.p50ms = percentile(all, 0.50);
  result.p99ms = percentile(all, 0.99);
  return result;
}

void runAll(const std::string& backend, const Target& t, const Options& options) {
  const int most = *std::max_element(options.clients.begin(), options.clients.end());
  const std::vector<Account> accounts = makeAccounts(t, most);
  if (accounts.empty()) {
    std::fprintf(stderr, "cloud_load: could not sign up on %s:%d\n", t.host.c_str(), t.port);
    return;
  }
  if (static_cast<int>(accounts.size()) < most) {
    std::fprintf(stderr, "cloud_load: sign-ups limited; %zu accounts shared by %d clients\n", accounts.size(),
                 most);
  }
  for (const int clients : options.clients) {
    const PhaseResult w = runPhase(t, accounts, clients, true, options);
    const PhaseResult r = runPhase(t, accounts, clients, false, options);
    std::printf("%-10s %7d %10.0f %8.2f %8.2f %10.0f %8.2f %8.2f %7lld\n", backend.c_str(), clients,
                static_cast<double>(w.ok) / w.seconds, w.p50ms, w.p99ms,
                static_cast<double>(r.ok) / r.seconds, r.p50ms, r.p99ms, w.errors + r.errors);
    std::fflush(stdout);
  }
}

bool runEmbedded(const std::string& backend, const std::string& database, const Options& options,
                 const std::filesystem::path& dir) {
  cloud::ServiceSettings settings;
  settings.listenPort = 0;
  settings.database = database;
  settings.threads = 256;
  settings.signupBurst = 1e6;
  settings.signupPerMinute = 1e6;
  // A real service logs every request; the bench pays for that too, into a file.
  settings.accessLog = (dir / (backend + "-access.log")).string();
  settings.logEvents = false;
  std::string error;
  auto service = cloud::Service::start(settings, &error);
  if (!service) {
    std::fprintf(stderr, "cloud_load: cannot start the %s service: %s\n", backend.c_str(), error.c_str());
    return false;
  }
  runAll(backend, Target{"127.0.0.1", service->port()}, options);
  service->stop();
  return true;
}

std::vector<int> parseList(const std::string& text) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const int n = std::atoi(text.substr(start, comma - start).c_str());
    if (n > 0 && n <= 1024) {
      out.push_back(n);
    }
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const char* pg = std::getenv("CANDYWORKS_TEST_POSTGRES")) {
    options.postgres = pg;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--url" && hasValue) {
      options.url = argv[++i];
    } else if (arg == "--postgres" && hasValue) {
      options.postgres = argv[++i];
    } else if (arg == "--clients" && hasValue) {
      options.clients = parseList(argv[++i]);
    } else if (arg == "--seconds" && hasValue) {
      options.seconds = std::clamp(std::atof(argv[++i]), 0.1, 60.0);
    } else if (arg == "--requests" && hasValue) {
      options.maxRequests = std::clamp(std::atoll(argv[++i]), 1LL, 10000000LL);
    } else if (arg == "--record-bytes" && hasValue) {
      options.recordBytes = std::clamp(std::atoi(argv[++i]), 16, 60000);
    } else {
      std::fprintf(stderr,
                   "usage: cloud_load [--url http://127.0.0.1:PORT] [--postgres URL] [--clients 1,16,64]\n"
                   "                  [--seconds S] [--requests N] [--record-bytes B]\n"
                   "Without --url it starts the service itself (SQLite, and PostgreSQL when\n"
                   "CANDYWORKS_TEST_POSTGRES or --postgres is given). Loopback targets only.\n");
      return 2;
    }
  }
  if (options.clients.empty()) {
    std::fprintf(stderr, "cloud_load: --clients needs counts from 1 to 1024\n");
    return 2;
  }

  std::printf("%-10s %7s %10s %8s %8s %10s %8s %8s %7s\n", "backend", "clients", "writes/s", "w p50ms",
              "w p99ms", "reads/s", "r p50ms", "r p99ms", "errors");
  if (!options.url.empty()) {
    std::string error;
    const auto target = parseUrl(options.url, &error);
    if (!target) {
      std::fprintf(stderr, "cloud_load: %s\n", error.c_str());
      return 2;
    }
    runAll("service", *target, options);
    return 0;
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "cloud-load.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cloud_load: cannot make a temporary folder\n");
    return 1;
  }
  const std::filesystem::path dir = pattern;
  bool ok = runEmbedded("sqlite", "sqlite:" + (dir / "load.db").string(), options, dir);
  if (!options.postgres.empty()) {
    if (!postgresIsLocal(options.postgres)) {
      std::fprintf(stderr, "cloud_load: refusing a PostgreSQL server that is not on this machine\n");
      ok = false;
    } else {
      ok = runEmbedded("postgresql", options.postgres, options, dir) && ok;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return ok ? 0 : 1;
}
