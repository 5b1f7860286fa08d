#pragma once
// An imitation of the cloud service's HTTP API on a loopback port, with knobs to make it fail,
// slow down or hold writes, and a record of every write it stored, in the order it stored them.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::cloud::test_support {

class FakeCloud {
 public:
  FakeCloud();
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The next `count` data requests (GET or PUT) are answered with `status` and nothing is stored.
  void failNext(int count, int status);
  // From now on every `period`-th data request is answered with `status`; 0 stops it.
  void failEvery(int period, int status);
  // Sign-ups answer `status` with `body` from now on; 0 goes back to making accounts.
  void answerSignUps(int status, std::string body = {});
  // Every request waits this long before it is handled.
  void setDelay(std::chrono::milliseconds delay);
  // While held, PUTs wait inside the service (on the wire, from the client's side) until released.
  void holdWrites();
  void releaseWrites();
  // Blocks until `count` PUTs are waiting at the hold; false after a few seconds.
  bool waitForHeldWrites(int count);

  std::optional<std::string> stored(const std::string& path) const;
  // The bodies stored at `path`, oldest first.
  std::vector<std::string> writesSeen(const std::string& path) const;
  int signUps() const;
  int dataRequests() const;  // GETs and PUTs that reached the handler, failed ones included

 private:
  void handleSignUp(httplib::Response& response);
  void handleData(const httplib::Request& request, httplib::Response& response);
  bool authorized(const httplib::Request& request, const std::string& path, httplib::Response& response);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable held_;
  std::map<std::string, std::string> tokens_;  // uid -> token
  std::map<std::string, std::string> records_;
  std::map<std::string, std::vector<std::string>> writes_;
  int failCount_ = 0;
  int failStatus_ = 500;
  int failPeriod_ = 0;
  int failPeriodStatus_ = 500;
  int signUpStatus_ = 0;
  std::string signUpBody_;
  std::chrono::milliseconds delay_{0};
  bool holding_ = false;
  int waitingAtHold_ = 0;
  int signUps_ = 0;
  int dataRequests_ = 0;
  int nextUid_ = 1;
};

}  // namespace platform::cloud::test_support
