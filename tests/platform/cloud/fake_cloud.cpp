#include "fake_cloud.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace platform::cloud::test_support {
namespace {

constexpr std::string_view kDataPrefix = "/v1/data/";

void answerError(httplib::Response& response, int status, const std::string& why) {
  response.status = status;
  response.set_content(nlohmann::json{{"error", why}}.dump(), "application/json");
}

}  // namespace

FakeCloud::FakeCloud() {
  server_.set_tcp_nodelay(true);
  server_.Post("/v1/accounts/anonymous",
               [this](const httplib::Request&, httplib::Response& response) { handleSignUp(response); });
  server_.Get(R"(/v1/data/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    handleData(request, response);
  });
  server_.Put(R"(/v1/data/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    handleData(request, response);
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    throw std::runtime_error("the fake cloud cannot bind a loopback port");
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeCloud::~FakeCloud() {
  releaseWrites();
  server_.stop();
  thread_.join();
}

void FakeCloud::failNext(int count, int status) {
  std::lock_guard lock(mutex_);
  failCount_ = count;
  failStatus_ = status;
}

void FakeCloud::failEvery(int period, int status) {
  std::lock_guard lock(mutex_);
  failPeriod_ = period;
  failPeriodStatus_ = status;
}

void FakeCloud::answerSignUps(int status, std::string body) {
  std::lock_guard lock(mutex_);
  signUpStatus_ = status;
  signUpBody_ = std::move(body);
}

void FakeCloud::setDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void FakeCloud::holdWrites() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void FakeCloud::releaseWrites() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  held_.notify_all();
}

bool FakeCloud::waitForHeldWrites(int count) {
  std::unique_lock lock(mutex_);
  return held_.wait_for(lock, std::chrono::seconds(5), [&] { return waitingAtHold_ >= count; });
}

std::optional<std::string> FakeCloud::stored(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(path);
  if (it == records_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::vector<std::string> FakeCloud::writesSeen(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = writes_.find(path);
  return it == writes_.end() ? std::vector<std::string>() : it->second;
}

int FakeCloud::signUps() const {
  std::lock_guard lock(mutex_);
  return signUps_;
}

int FakeCloud::dataRequests() const {
  std::lock_guard lock(mutex_);
  return dataRequests_;
}

void FakeCloud::handleSignUp(httplib::Response& response) {
  std::unique_lock lock(mutex_);
  ++signUps_;
  const auto delay = delay_;
  if (signUpStatus_ != 0) {
    response.status = signUpStatus_;
    response.set_content(signUpBody_, "application/json");
    return;
  }
  const std::string uid = "player" + std::to_string(nextUid_++);
  const std::string token = "token-of-" + uid;
  tokens_[uid] = token;
  lock.unlock();
  std::this_thread::sleep_for(delay);
  response.status = 201;
  response.set_content(nlohmann::json{{"uid", uid}, {"token", token}}.dump(), "application/json");
}

bool FakeCloud::authorized(const httplib::Request& request, const std::string& path,
                           httplib::Response& response) {
  const std::string header = request.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  const std::string token = header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : std::string();
  std::string owner;
  for (const auto& [uid, known] : tokens_) {
    if (known == token) {
      owner = uid;
    }
  }
  if (owner.empty()) {
    answerError(response, 401, "missing or unknown token");
    return false;
  }
  if (path != "users/" + owner) {
    answerError(response, 403, "this token may not access that path");
    return false;
  }
  return true;
}

void FakeCloud::handleData(const httplib::Request& request, httplib::Response& response) {
  std::unique_lock lock(mutex_);
  const int number = ++dataRequests_;
  const auto delay = delay_;
  lock.unlock();
  std::this_thread::sleep_for(delay);
  lock.lock();
  if (request.method == "PUT" && holding_) {
    ++waitingAtHold_;
    held_.notify_all();
    held_.wait_for(lock, std::chrono::seconds(10), [this] { return !holding_; });
    --waitingAtHold_;
  }
  if (failCount_ > 0) {
    --failCount_;
    answerError(response, failStatus_, "failing on purpose");
    return;
  }
  if (failPeriod_ > 0 && number % failPeriod_ == 0) {
    answerError(response, failPeriodStatus_, "failing on purpose");
    return;
  }
  const std::string path = request.path.substr(kDataPrefix.size());
  if (!authorized(request, path, response)) {
    return;
  }
  if (request.method == "GET") {
    const auto it = records_.find(path);
    response.status = 200;
    response.set_content(it == records_.end() ? "null" : it->second, "application/json");
    return;
  }
  records_[path] = request.body;
  writes_[path].push_back(request.body);
  response.status = 200;
  response.set_content("{}", "application/json");
}

}  // namespace platform::cloud::test_support
