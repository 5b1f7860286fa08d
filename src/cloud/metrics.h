#pragma once
// Counters and latency histograms in Prometheus' text format. Everything is a relaxed atomic
// in a fixed table, so counting a request takes no lock; labels are a closed set (route names,
// not raw paths) so the output stays small whatever clients send.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace cloud {

enum class Route { signup, record, tuning, healthz, readyz, metrics, other };
inline constexpr int kRouteCount = 7;

enum class StoreOperation { read, write, account };
inline constexpr int kStoreOperationCount = 3;

const char* routeName(Route route);
// The route a request path belongs to.
Route routeOf(std::string_view path);

class Metrics {
 public:
  // Upper bounds in seconds; the last bucket is +Inf.
  static constexpr std::array<double, 12> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                   0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

  void observe(Route route, int status, double seconds);
  void storeError(StoreOperation operation);

  // Connections, counted by the HTTP server.
  void connectionOpened() { connectionsOpen_.fetch_add(1, std::memory_order_relaxed); }
  void connectionClosed() { connectionsOpen_.fetch_sub(1, std::memory_order_relaxed); }
  // Closed on arrival: the open-connection cap was reached.
  void connectionRejected() { connectionsRejected_.fetch_add(1, std::memory_order_relaxed); }
  // Closed because a request head, body or answer (or a TLS handshake) missed its deadline.
  void connectionTimedOut() { connectionsTimedOut_.fetch_add(1, std::memory_order_relaxed); }

  std::uint64_t requests(Route route, int status) const;
  std::string render() const;

 private:
  static constexpr int kMinStatus = 100;
  static constexpr int kStatusCount = 500;  // 100..599

  struct Histogram {
    std::array<std::atomic<std::uint64_t>, kBuckets.size() + 1> buckets{};
    std::atomic<std::uint64_t> sumMicros{0};
  };

  std::array<std::array<std::atomic<std::uint64_t>, kStatusCount>, kRouteCount> requests_{};
  std::array<Histogram, kRouteCount> latency_{};
  std::array<std::atomic<std::uint64_t>, kStoreOperationCount> storeErrors_{};
  std::atomic<std::int64_t> connectionsOpen_{0};
  std::atomic<std::uint64_t> connectionsRejected_{0};
  std::atomic<std::uint64_t> connectionsTimedOut_{0};
};

}  // namespace cloud
