#pragma once
// The cloud service's API answered in memory, for simulated players: anonymous sign-ups and
// whole-value reads and writes of "users/{uid}" by the account's own token. No socket, no
// database file, so a hundred players cost nothing but their records. The service's own rules
// (limits, durability, metrics) are not what a balance run is about; they are left out.
//
// Threads: send() runs on the cloud client's sender thread; stored() may be called from any
// thread. One MemoryCloud outlives every Connection made over it.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cloud/http_exchange.h"

namespace balance {

class MemoryCloud {
 public:
  // A transport for one Connection; it forwards to this cloud, which must outlive it.
  std::unique_ptr<platform::cloud::Transport> transport();

  // The text stored at "users/{uid}", if any.
  std::optional<std::string> stored(const std::string& uid) const;

  platform::cloud::HttpReply answer(const platform::cloud::HttpCall& call);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> tokens_;   // uid -> token
  std::map<std::string, std::string> records_;  // uid -> stored text
  int nextAccount_ = 1;
};

}  // namespace balance
