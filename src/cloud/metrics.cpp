/*
 * Counts answered requests, their latency and store failures in fixed tables, and prints them as
 * Prometheus text. A path becomes a Route through `routeOf`, and that enum value is the row index
 * that `observe` writes and `render` reads back, turning it into a label with `routeName`. Writers
 * and readers share only relaxed atomics, so a page rendered while requests finish is not a
 * snapshot of one instant: its figures may differ by the requests in flight.
 */
#include "cloud/metrics.h"

#include <cstdio>

namespace cloud {

// The switch has no default, so a compiler can warn when a new Route lacks a case. The returned
// literals live as long as the program.
const char* routeName(Route route) {
  switch (route) {
    case Route::signup:
      return "signup";
    case Route::record:
      return "record";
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

// Matches are exact and case-sensitive, so the query must be gone already: "/healthz?x=1" is
// `other`. Records also match by prefix, with the slash included: "/v1/data/abc" is `record`,
// "/v1/database" is `other`.
Route routeOf(std::string_view path) {
  if (path == "/v1/accounts/anonymous") {
    return Route::signup;
  }
  if (path == "/v1/data" || path.rfind("/v1/data/", 0) == 0) {
    return Route::record;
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

// A status outside 100..599 has no cell in the request table and is left out there, but its
// latency is still recorded. The histogram's count for a route can therefore exceed the sum of its
// request counters.
void Metrics::observe(Route route, int status, double seconds) {
  const auto r = static_cast<std::size_t>(route);
  if (status >= kMinStatus && status < kMinStatus + kStatusCount) {
    requests_[r][static_cast<std::size_t>(status - kMinStatus)].fetch_add(1, std::memory_order_relaxed);
  }
  Histogram& h = latency_[r];
  std::size_t bucket = 0;
  // Bounds are inclusive, as `le` requires. 0.003 s passes 0.0005, 0.001 and 0.0025 and stops at
  // index 3 (0.005); anything over 2.5 s ends at index 12, the extra +Inf slot.
  while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) {
    ++bucket;
  }
  h.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  // Whole microseconds keep the sum an integer, so a plain fetch_add is enough. A negative
  // duration adds 0, because converting a negative double to an unsigned type is undefined.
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

std::string Metrics::render() const {
  std::string out;
  char line[256];
  out += "# HELP candyworks_http_requests_total HTTP requests answered, by route and status code.\n";
  out += "# TYPE candyworks_http_requests_total counter\n";
  for (int r = 0; r < kRouteCount; ++r) {
    for (int s = 0; s < kStatusCount; ++s) {
      const std::uint64_t n =
          requests_[static_cast<std::size_t>(r)][static_cast<std::size_t>(s)].load(std::memory_order_relaxed);
      // Only pairs that have occurred are printed; otherwise each scrape would carry 6 x 500
      // lines, nearly all zero.
      if (n != 0) {
        std::snprintf(line, sizeof line, "candyworks_http_requests_total{route=\"%s\",status=\"%d\"} %llu\n",
                      routeName(static_cast<Route>(r)), s + kMinStatus, static_cast<unsigned long long>(n));
        out += line;
      }
    }
  }
  out += "# HELP candyworks_http_request_duration_seconds Time from a request's headers to its answer.\n";
  out += "# TYPE candyworks_http_request_duration_seconds histogram\n";
  for (int r = 0; r < kRouteCount; ++r) {
    const Histogram& h = latency_[static_cast<std::size_t>(r)];
    const char* name = routeName(static_cast<Route>(r));
    // `observe` adds to one bucket only, while the format wants each `le` line to include all
    // smaller ones. Stored counts 2, 0, 3 are printed as 2, 2, 5.
    std::uint64_t cumulative = 0;
    for (std::size_t b = 0; b <= kBuckets.size(); ++b) {
      cumulative += h.buckets[b].load(std::memory_order_relaxed);
      if (b < kBuckets.size()) {
        std::snprintf(line, sizeof line,
                      "candyworks_http_request_duration_seconds_bucket{route=\"%s\",le=\"%g\"} %llu\n", name,
                      kBuckets[b], static_cast<unsigned long long>(cumulative));
      } else {
        std::snprintf(line, sizeof line,
                      "candyworks_http_request_duration_seconds_bucket{route=\"%s\",le=\"+Inf\"} %llu\n",
                      name, static_cast<unsigned long long>(cumulative));
      }
      out += line;
    }
    std::snprintf(line, sizeof line, "candyworks_http_request_duration_seconds_sum{route=\"%s\"} %.6f\n",
                  name, static_cast<double>(h.sumMicros.load(std::memory_order_relaxed)) / 1e6);
    out += line;
    // Reuses the running total instead of reading again, so the count equals the +Inf line even if
    // `observe` runs meanwhile.
    std::snprintf(line, sizeof line, "candyworks_http_request_duration_seconds_count{route=\"%s\"} %llu\n",
                  name, static_cast<unsigned long long>(cumulative));
    out += line;
  }
  out += "# HELP candyworks_store_errors_total Store operations that failed, by operation.\n";
  out += "# TYPE candyworks_store_errors_total counter\n";
  // Indexed by StoreOperation's value, so the order must follow the enum.
  constexpr const char* kOperations[] = {"read", "write", "account"};
  for (int o = 0; o < kStoreOperationCount; ++o) {
    std::snprintf(line, sizeof line, "candyworks_store_errors_total{operation=\"%s\"} %llu\n", kOperations[o],
                  static_cast<unsigned long long>(
                      storeErrors_[static_cast<std::size_t>(o)].load(std::memory_order_relaxed)));
    out += line;
  }
  out += "# HELP candyworks_connections_open Client connections open now.\n";
  out += "# TYPE candyworks_connections_open gauge\n";
  std::snprintf(line, sizeof line, "candyworks_connections_open %lld\n",
                static_cast<long long>(connectionsOpen_.load(std::memory_order_relaxed)));
  out += line;
  out +=
      "# HELP candyworks_connections_rejected_total Connections closed on arrival: the open-connection cap "
      "was reached.\n";
  out += "# TYPE candyworks_connections_rejected_total counter\n";
  std::snprintf(line, sizeof line, "candyworks_connections_rejected_total %llu\n",
                static_cast<unsigned long long>(connectionsRejected_.load(std::memory_order_relaxed)));
  out += line;
  out +=
      "# HELP candyworks_connections_timed_out_total Connections closed because a request head, body or "
      "answer missed its deadline.\n";
  out += "# TYPE candyworks_connections_timed_out_total counter\n";
  std::snprintf(line, sizeof line, "candyworks_connections_timed_out_total %llu\n",
                static_cast<unsigned long long>(connectionsTimedOut_.load(std::memory_order_relaxed)));
  out += line;
  return out;
}

}  // namespace cloud
