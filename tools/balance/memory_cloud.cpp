/*
 * Routes each call by method and path to two maps behind one mutex. A sign-up stores a token under
 * a new uid, and later reads and writes of that user's path must carry the same token. The
 * transport only forwards calls, so accounts and records live in the cloud object, not in the
 * link.
 */
#include "memory_cloud.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace balance {
namespace {

using platform::cloud::HttpCall;
using platform::cloud::HttpReply;

HttpReply reply(int status, std::string body) {
  HttpReply out;
  out.status = status;
  out.body = std::move(body);
  return out;
}

class Link final : public platform::cloud::Transport {
 public:
  explicit Link(MemoryCloud& cloud) : cloud_(cloud) {}
  HttpReply send(const HttpCall& call) override { return cloud_.answer(call); }
  // Nothing to interrupt: send() never waits on a network, only briefly on the cloud's mutex.
  void abort() override {}

 private:
  MemoryCloud& cloud_;
};

}  // namespace

std::unique_ptr<platform::cloud::Transport> MemoryCloud::transport() {
  return std::make_unique<Link>(*this);
}

std::optional<std::string> MemoryCloud::stored(const std::string& uid) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(uid);
  if (it == records_.end()) {
    return std::nullopt;
  }
  return it->second;
}

HttpReply MemoryCloud::answer(const HttpCall& call) {
  std::lock_guard lock(mutex_);
  if (call.method == "POST" && call.target == "/v1/accounts/anonymous") {
    const std::string uid = "sim" + std::to_string(nextAccount_);
    // Only this process ever sees these; they need to differ, not to be secret.
    const std::string token = "simtoken" + std::to_string(nextAccount_);
    ++nextAccount_;
    tokens_[uid] = token;
    return reply(201, nlohmann::json{{"uid", uid}, {"token", token}}.dump());
  }
  constexpr std::string_view kUsers = "/v1/data/users/";
  const std::string_view target = call.target;
  if (!target.starts_with(kUsers)) {
    return reply(404, R"({"error":"not found"})");
  }
  const std::string uid(target.substr(kUsers.size()));
  const auto account = tokens_.find(uid);
  // Checked before the method, so an unsupported method without the right token gets 401, not 405.
  // A token opens only the uid it was issued for.
  if (call.bearerToken.empty() || account == tokens_.end() || account->second != call.bearerToken) {
    return reply(401, R"({"error":"unauthorized"})");
  }
  if (call.method == "GET") {
    const auto it = records_.find(uid);
    // An account that has not written yet reads as JSON null with status 200, so a new player is
    // not an error.
    return reply(200, it == records_.end() ? "null" : it->second);
  }
  if (call.method == "PUT") {
    records_[uid] = call.body;
    return reply(200, "{}");
  }
  return reply(405, R"({"error":"method not allowed"})");
}

}  // namespace balance
