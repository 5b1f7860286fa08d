/*
 * Counts HTTP answers, their durations and store failures in atomic counters, and writes them out
 * as Prometheus text. A request path is first reduced to one of a fixed set of routes, so odd
 * paths cannot add new series; the route and the status then serve as array indexes. render()
 * reads the same counters back. The loads and adds are relaxed: no single count is lost, but a
 * page rendered during traffic may mix figures from slightly different moments.
 */
#include "cloud/metrics.h"

#include <cstdio>
#include <string>

namespace cloud {

const char* routeName(Route route) {
  switch (route) {
    case Route::signup:
      return "signup";
    case Route::record:
      return "record";
    case Route::tuning:
      return "tuning";
    case Route::healthz:
      return "healthz";
    case Route::readyz:
      return "readyz";
    case Route::metrics:
      return "metrics";
    case Route::other:
      break;
  }
  return "other";
}

// Matches are exact, so the query must already be gone: "/metrics?x=1" and "/healthz/" both end up
// as Route::other.
Route routeOf(std::string_view path) {
  if (path == "/v1/accounts/anonymous") {
    return Route::signup;
  }
  // rfind from position 0 can only match at the start, which makes it a prefix test. The trailing
  // slash matters: "/v1/data/x" is a record, "/v1/database" is not.
  if (path == "/v1/data" || path.rfind("/v1/data/", 0) == 0) {
    return Route::record;
  }
  if (path == "/v1/tuning") {
    return Route::tuning;
  }
  if (path == "/healthz") {
    return Route::healthz;
  }
  if (path == "/readyz") {
    return Route::readyz;
  }
  if (path == "/metrics") {
    return Route::metrics;
  }
  return Route::other;
}

// A status outside the table is left out of the request counts but still timed, so a route's
// duration count can exceed the sum of its request counts.
void Metrics::observe(Route route, int status, double seconds) {
  const auto r = static_cast<std::size_t>(route);
  if (status >= kMinStatus && status < kMinStatus + kStatusCount) {
    requests_[r][static_cast<std::size_t>(status - kMinStatus)].fetch_add(1, std::memory_order_relaxed);
  }
  Histogram& h = latency_[r];
  std::size_t bucket = 0;
  // Bounds are inclusive, as `le` demands. A time above the last bound stops at index
  // kBuckets.size(), the extra slot rendered as "+Inf".
  while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) {
    ++bucket;
  }
  h.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  // Kept as whole microseconds so that an integer add suffices: 0.25 s adds 250000. Negative times
  // add 0, since converting them to unsigned would be undefined.
  h.sumMicros.fetch_add(static_cast<std::uint64_t>(seconds > 0 ? seconds * 1e6 : 0),
                        std::memory_order_relaxed);
}

void Metrics::storeError(StoreOperation operation) {
  storeErrors_[static_cast<std::size_t>(operation)].fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t Metrics::requests(Route route, int status) const {
  if (status < kMinStatus || status >= kMinStatus + kStatusCount) {
    return 0;
  }
  return requests_[static_cast<std::size_t>(route)][static_cast<std::size_t>(status - kMinStatus)].load(
      std::memory_order_relaxed);
}

namespace {

// One metric family's two comment lines, the way every family opens.
void family(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// One sample line: NAME{LABELS} VALUE, the labels already written as key="value" pairs.
void sample(std::string& out, const char* name, const std::string& labels, const std::string& value) {
  out += name;
  if (!labels.empty()) {
    out += '{';
    out += labels;
    out += '}';
  }
  out += ' ';
  out += value;
  out += '\n';
}

// The value is not escaped, so it must hold no quote, backslash or newline; the callers pass fixed
// names and numbers.
std::string label(const char* key, const std::string& value) {
  return std::string(key) + "=\"" + value + "\"";
}

std::string number(unsigned long long n) {
  return std::to_string(n);
}

// `format` must take exactly one double; text beyond 63 characters is cut.
std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string Metrics::render() const {
  std::string out;
  constexpr const char* kRequests = "candyworks_http_requests_total";
  family(out, kRequests, "counter", "HTTP requests answered, by route and status code.");
  // The index is cast back to a Route, so the enum's values must run from 0 without gaps.
  for (int r = 0; r < kRouteCount; ++r) {
    for (int s = 0; s < kStatusCount; ++s) {
      const std::uint64_t n =
          requests_[static_cast<std::size_t>(r)][static_cast<std::size_t>(s)].load(std::memory_order_relaxed);
      // Combinations never seen are skipped, which keeps the page short; a series first appears
      // with its first answer.
      if (n != 0) {
        sample(out, kRequests,
               label("route", routeName(static_cast<Route>(r))) + "," +
                   label("status", std::to_string(s + kMinStatus)),
               number(n));
      }
    }
  }

  constexpr const char* kDuration = "candyworks_http_request_duration_seconds";
  family(out, kDuration, "histogram", "Time from a request's headers to its answer.");
  for (int r = 0; r < kRouteCount; ++r) {
    const Histogram& h = latency_[static_cast<std::size_t>(r)];
    const std::string route = label("route", routeName(static_cast<Route>(r)));
    std::uint64_t cumulative = 0;
    for (std::size_t b = 0; b <= kBuckets.size(); ++b) {
      // observe() fills one bucket per request, and the running total is made here: counts of 3, 2
      // and 1 print as 3, 5 and 6.
      cumulative += h.buckets[b].load(std::memory_order_relaxed);
      const std::string bound = b < kBuckets.size() ? formatted("%g", kBuckets[b]) : "+Inf";
      sample(out, "candyworks_http_request_duration_seconds_bucket", route + "," + label("le", bound),
             number(cumulative));
    }
    sample(out, "candyworks_http_request_duration_seconds_sum", route,
           formatted("%.6f", static_cast<double>(h.sumMicros.load(std::memory_order_relaxed)) / 1e6));
    // Reusing the running total keeps the count equal to the "+Inf" bucket even if requests are
    // observed meanwhile.
    sample(out, "candyworks_http_request_duration_seconds_count", route, number(cumulative));
  }

  constexpr const char* kStoreErrors = "candyworks_store_errors_total";
  family(out, kStoreErrors, "counter", "Store operations that failed, by operation.");
  // Indexed by StoreOperation's value, so the order here must follow the enum. Zeros are printed
  // too, unlike for requests.
  constexpr const char* kOperations[] = {"read", "write", "account"};
  for (int o = 0; o < kStoreOperationCount; ++o) {
    sample(out, kStoreErrors, label("operation", kOperations[o]),
           number(storeErrors_[static_cast<std::size_t>(o)].load(std::memory_order_relaxed)));
  }

  // The connection figures: one sample each, without labels.
  struct Single {
    const char* name;
    const char* type;
    const char* help;
    // Held as text because the open count prints as signed and the totals as unsigned.
    std::string value;
  };
  const Single singles[] = {
      {"candyworks_connections_open", "gauge", "Client connections open now.",
       std::to_string(static_cast<long long>(connectionsOpen_.load(std::memory_order_relaxed)))},
      {"candyworks_connections_rejected_total", "counter",
       "Connections closed on arrival: the open-connection cap was reached.",
       number(connectionsRejected_.load(std::memory_order_relaxed))},
      {"candyworks_connections_timed_out_total", "counter",
       "Connections closed because a request head, body or answer missed its deadline.",
       number(connectionsTimedOut_.load(std::memory_order_relaxed))},
  };
  for (const Single& single : singles) {
    family(out, single.name, single.type, single.help);
    sample(out, single.name, "", single.value);
  }
  return out;
}

}  // namespace cloud
