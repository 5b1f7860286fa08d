#pragma once
// Request latencies as a log-linear histogram: 16 buckets per power of two of microseconds, so
// any percentile is read back within about 4 % of the true value, whatever the number of
// requests. Merging adds counts, so each load thread keeps its own and they are summed at the end.

#include <array>
#include <bit>
#include <cstdint>

namespace cloud::load {

class LatencyHistogram {
 public:
  void record(double microseconds) {
    const std::uint64_t us = microseconds < 1 ? 1 : static_cast<std::uint64_t>(microseconds);
    ++counts_[bucketOf(us)];
    ++total_;
  }

  void merge(const LatencyHistogram& other) {
    for (std::size_t i = 0; i < kBuckets; ++i) {
      counts_[i] += other.counts_[i];
    }
    total_ += other.total_;
  }

  std::uint64_t count() const { return total_; }

  // The latency below which a fraction `p` (0..1) of the requests finished, in milliseconds.
  double percentileMs(double p) const {
    if (total_ == 0) {
      return 0;
    }
    const auto rank = static_cast<std::uint64_t>(p * static_cast<double>(total_ - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < kBuckets; ++i) {
      seen += counts_[i];
      if (seen >= rank) {
        return static_cast<double>(upperOf(i)) / 1000.0;
      }
    }
    return static_cast<double>(upperOf(kBuckets - 1)) / 1000.0;
  }

 private:
  static constexpr int kSubBits = 4;  // 16 buckets per doubling
  static constexpr std::size_t kBuckets = 40 * (1u << kSubBits);

  static std::size_t bucketOf(std::uint64_t us) {
    if (us < (1u << kSubBits)) {
      return static_cast<std::size_t>(us);
    }
    const int top = 63 - std::countl_zero(us);  // >= kSubBits
    const int shift = top - kSubBits;
    const std::uint64_t sub = (us >> shift) & ((1u << kSubBits) - 1);
    const std::size_t index = static_cast<std::size_t>(shift + 1) * (1u << kSubBits) + sub;
    return index < kBuckets ? index : kBuckets - 1;
  }

  // The largest value that falls in bucket `index`.
  static std::uint64_t upperOf(std::size_t index) {
    if (index < (1u << kSubBits)) {
      return index;
    }
    const std::size_t shift = index / (1u << kSubBits) - 1;
    const std::uint64_t sub = index % (1u << kSubBits);
    return (((1u << kSubBits) + sub + 1) << shift) - 1;
  }

  std::array<std::uint64_t, kBuckets> counts_{};
  std::uint64_t total_ = 0;
};

}  // namespace cloud::load
