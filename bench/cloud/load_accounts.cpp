/*
 * Creates the accounts a load run plays with, produces their record bodies on demand and writes
 * the starting rows. bodyOf() depends only on the salt, record size, index and version, so the
 * seeder, the writer and check() arrive at the same bytes without storing them. seedAccounts()
 * writes version 0, which is what a fresh State counts as acknowledged.
 */
#include "load_accounts.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud/crypto.h"
#include "cloud/records.h"
#include "cloud/store.h"

namespace cloud::load {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

AccountBook::AccountBook(std::size_t count, std::size_t recordBytes)
    : count_(count),
      recordBytes_(recordBytes),
      tokens_(new std::array<char, 43>[count]),
      state_(new State[count]),
      busy_(new std::atomic<bool>[count]) {
  const Bytes salt = randomBytes(8);
  std::memcpy(&salt_, salt.data(), sizeof salt_);
  // Tokens come from the system's generator in one draw per 4096 accounts: 256 random bits each.
  constexpr std::size_t kChunk = 4096;
  for (std::size_t first = 0; first < count; first += kChunk) {
    const std::size_t n = std::min(kChunk, count - first);
    const Bytes random = randomBytes(n * 32);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string token = base64Url(
          Bytes(random.begin() + static_cast<long>(i * 32), random.begin() + static_cast<long>(i * 32 + 32)));
      // 32 bytes are 256 bits, which at 6 per character fill 43 characters without padding. No
      // terminator is kept, so tokenOf() has to pass the length.
      std::memcpy(tokens_[first + i].data(), token.data(), 43);
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    busy_[i].store(false, std::memory_order_relaxed);
  }
}

std::string AccountBook::uidOf(std::size_t index) {
  std::string digits = std::to_string(index);
  // Index 42 gives "s", 19 zeros and "42". A 64-bit index has at most 20 digits, so the
  // subtraction cannot wrap.
  return "s" + std::string(21 - digits.size(), '0') + digits;
}

std::string AccountBook::tokenOf(std::size_t index) const {
  return std::string(tokens_[index].data(), 43);
}

std::string AccountBook::bodyOf(std::size_t index, std::uint32_t version) const {
  const std::string head = "{\"v\":" + std::to_string(version) + ",\"pad\":\"";
  // With recordBytes_ 1024, version 0 has a 14-byte head and 1008 bytes of padding, version 10 a
  // 15-byte head and 1007. A recordBytes_ too small for the head and the two closing bytes gives
  // no padding and a longer body.
  const std::size_t padding = recordBytes_ > head.size() + 2 ? recordBytes_ - head.size() - 2 : 0;
  std::string body;
  body.reserve(head.size() + padding + 2);
  body += head;
  std::uint64_t state = salt_ ^ (static_cast<std::uint64_t>(index) * 0x100000001b3ull) ^
                        (static_cast<std::uint64_t>(version) << 40);
  while (body.size() < head.size() + padding) {
    std::uint64_t bits = splitmix(state);
    for (int k = 0; k < 10 && body.size() < head.size() + padding; ++k, bits >>= 6) {
      body += kAlphabet[bits & 63];
    }
  }
  body += "\"}";
  return body;
}

// The caller must hold the claim. With acked 5 and unsure 2 it tries 5, 6 and 7; a match on 6
// leaves acked 6 and unsure 1, since 7 may still land. No match leaves the state as it was.
bool AccountBook::check(std::size_t index, std::string_view body) {
  State& s = state_[index];
  // After writes that got no clean answer, any of them may be the one that landed last.
  for (std::uint32_t v = s.acked; v <= s.acked + s.unsure; ++v) {
    if (body == bodyOf(index, v)) {
      s = {v, static_cast<std::uint16_t>(s.acked + s.unsure - v)};
      return true;
    }
  }
  return false;
}

bool seedAccounts(Store& store, const AccountBook& book, int threads, std::string* error) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  std::vector<std::thread> workers;
  for (int t = 0; t < std::max(1, threads); ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < book.size() && !failed; i = next++) {
        const std::string uid = AccountBook::uidOf(i);
        StoreStatus status = store.insertAccount(uid, sha256(book.tokenOf(i)), now);
        if (status.ok()) {
          status = store.writeRecord(Records::pathOf(uid), book.bodyOf(i, 0), now);
        }
        if (!status.ok()) {
          std::lock_guard lock(errorMutex);
          // The exchange lets only the first failure write *error; the other workers stop at their
          // next index.
          if (!failed.exchange(true)) {
            *error =
                status.code == StoreCode::duplicate ? "account " + uid + " exists already" : status.message;
          }
        }
      }
    });
  }
  for (std::thread& w : workers) {
    w.join();
  }
  return !failed;
}

}  // namespace cloud::load
