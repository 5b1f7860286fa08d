#pragma once
// The cloud service's API answered in memory: anonymous sign-ups, and whole-value reads and
// writes of "users/{uid}" by the account's own token, with the service's statuses (201, 200 with
// the stored text or null, 400 for a body that is not a JSON object, 401, 403, 404, 413). No
// socket and no database, so a scene test starts in microseconds and a balance run of a hundred
// simulated players costs nothing but their records. The service's own rules beyond these
// (durability, rate limits, metrics) are left out; the real service is covered by its own suite
// and by the end-to-end tests, which run the game with its embedded cloud.
//
// Header-only, so that only the tests and tools that include it carry it, never the game.
//
// Threads: send() runs on the cloud client's worker; the store is guarded by one mutex, so a
// caller may read it from any thread at any time. One MemoryCloud outlives every Connection
// made over it (a restarted game keeps its accounts and records).

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cloud/http_exchange.h"

namespace platform::cloud {

class MemoryCloud {
 public:
  static constexpr std::size_t kMaxBody = std::size_t{64} * 1024;

  // A transport for one Connection; it forwards to this cloud, which must outlive it.
  std::unique_ptr<Transport> transport() { return std::make_unique<Link>(*this); }

  // The stored text at "users/{uid}", as a read would answer it.
  std::optional<std::string> stored(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    const auto it = records_.find(uid);
    if (it == records_.end()) {
      return std::nullopt;
    }
    return it->second;
  }

  HttpReply answer(const HttpCall& call) {
    std::lock_guard lock(mutex_);
    if (call.method == "POST" && call.target == "/v1/accounts/anonymous") {
      const std::string uid = "memuid" + std::to_string(nextAccount_);
      const std::string token =
          "memtoken" + std::to_string(nextAccount_) + "x" + std::to_string(nextAccount_ * 7919);
      ++nextAccount_;
      tokens_[uid] = token;
      return reply(201, nlohmann::json{{"uid", uid}, {"token", token}}.dump());
    }
    constexpr std::string_view kUsers = "/v1/data/users/";
    const std::string_view target = call.target;
    if (target.substr(0, kUsers.size()) != kUsers) {
      return reply(404, R"({"error":"not found"})");
    }
    const std::string uid(target.substr(kUsers.size()));
    const auto account = std::find_if(tokens_.begin(), tokens_.end(),
                                      [&](const auto& entry) { return entry.second == call.bearerToken; });
    if (call.bearerToken.empty() || account == tokens_.end()) {
      return reply(401, R"({"error":"unauthorized"})");
    }
    if (account->first != uid) {
      return reply(403, R"({"error":"forbidden"})");
    }
    if (call.method == "GET") {
      const auto it = records_.find(uid);
      return reply(200, it == records_.end() ? "null" : it->second);
    }
    if (call.method == "PUT") {
      if (call.body.size() > kMaxBody) {
        return reply(413, R"({"error":"too large"})");
      }
      const nlohmann::json body = nlohmann::json::parse(call.body, nullptr, false);
      if (!body.is_object()) {
        return reply(400, R"({"error":"not a JSON object"})");
      }
      records_[uid] = call.body;
      return reply(200, "{}");
    }
    return reply(405, R"({"error":"method not allowed"})");
  }

 private:
  class Link final : public Transport {
   public:
    explicit Link(MemoryCloud& cloud) : cloud_(cloud) {}
    HttpReply send(const HttpCall& call) override { return cloud_.answer(call); }
    void abort() override {}

   private:
    MemoryCloud& cloud_;
  };

  static HttpReply reply(int status, std::string body) {
    HttpReply out;
    out.status = status;
    out.body = std::move(body);
    return out;
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::string> tokens_;   // uid -> token
  std::map<std::string, std::string> records_;  // uid -> stored text
  int nextAccount_ = 1;
};

}  // namespace platform::cloud
