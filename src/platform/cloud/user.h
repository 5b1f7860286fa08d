#pragma once
// A signed-in cloud user as the game sees it: only the identifier. The bearer token stays inside
// the client (Auth and the database), so game code can never log or show it by mistake.

#include <string>
#include <utility>

namespace platform::cloud {

class User {
 public:
  explicit User(std::string userId) : userId_(std::move(userId)) {}

  // Stable for this installation: it names the player's record, "users" / userId().
  const std::string& userId() const { return userId_; }

  friend bool operator==(const User&, const User&) = default;

 private:
  std::string userId_;
};

}  // namespace platform::cloud
