/*
 * Measures the store by calling it directly from one thread per planned connection. Each thread
 * draws random accounts, claims one, makes a timed write or read, reports a write's outcome to the
 * shared account book or checks a read against it, then releases the account. Counts and latencies
 * stay in a thread's own result until its loop ends, when they are merged under a mutex.
 */
#include "store_phase.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "cloud/crypto.h"
#include "cloud/records.h"
#include "cloud/store.h"

namespace cloud::load {

PhaseResult runStorePhase(Store& store, AccountBook& book, const PhaseSpec& plan) {
  using Clock = std::chrono::steady_clock;
  PhaseResult result;
  std::mutex resultMutex;
  std::atomic<long long> budget{plan.maxRequests};
  const auto start = Clock::now();
  const auto deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(plan.seconds));
  std::vector<std::thread> threads;
  for (int t = 0; t < plan.connections; ++t) {
    threads.emplace_back([&] {
      PhaseResult mine;
      const Bytes seed = randomBytes(8);
      // The starting 1 is shifted out by the eight seed bytes, as unsigned arithmetic wraps at 64
      // bits.
      std::uint64_t random = 1;
      for (std::size_t k = 0; k < 8; ++k) {
        random = random * 256 + seed[k];
      }
      // Xorshift never leaves zero, so the state must start nonzero.
      random |= 1;
      // fetch_sub returns the value before the subtraction: with a budget of 1, one thread sees 1
      // and proceeds, the next sees 0 and stops.
      while (Clock::now() < deadline && budget.fetch_sub(1) > 0) {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        const std::size_t index = random % book.size();
        if (!book.claim(index)) {
          continue;
        }
        const std::string path = Records::pathOf(AccountBook::uidOf(index));
        // The latency also covers building and acknowledging a write's body, or checking a read's.
        const auto t0 = Clock::now();
        if (plan.operation == Operation::write) {
          const std::uint32_t version = book.nextVersion(index);
          const StoreStatus status = store.writeRecord(path, book.bodyOf(index, version), 1);
          if (status.ok()) {
            book.acknowledged(index, version);
            ++mine.ok;
            mine.latency.record(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          } else {
            book.unsure(index, version);
            ++mine.errors;
            mine.firstProblem = status.message;
          }
        } else {
          std::optional<std::string> json;
          const StoreStatus status = store.readRecord(path, &json);
          if (!status.ok()) {
            ++mine.errors;
            mine.firstProblem = status.message;
          } else if (json && book.check(index, *json)) {
            ++mine.ok;
            mine.latency.record(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          } else {
            ++mine.mismatches;
            mine.firstProblem = path + ": not its last acknowledged write";
          }
        }
        // Reached after success and failure alike, so a claimed account can be drawn again.
        book.release(index);
      }
      std::lock_guard lock(resultMutex);
      result.ok += mine.ok;
      result.errors += mine.errors;
      result.mismatches += mine.mismatches;
      result.latency.merge(mine.latency);
      if (result.firstProblem.empty()) {
        result.firstProblem = mine.firstProblem;
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  // Taken after the joins, so requests still running at the deadline count in full.
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

}  // namespace cloud::load
