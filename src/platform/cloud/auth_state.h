#pragma once
// What Auth shares with the requests it starts and with the database: the signed-in user and
// its token. Requests hold it by shared pointer, so a completion never outlives it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/auth.h"
#include "platform/cloud/user_file.h"

namespace platform::cloud {

class RequestQueue;
struct RequestEnd;

class AuthState : public std::enable_shared_from_this<AuthState> {
 public:
  AuthState(std::shared_ptr<RequestQueue> queue, std::filesystem::path file, std::string pathPrefix);

  std::optional<User> currentUser() const;
  // The current user's bearer token, for the request being made now.
  std::optional<std::string> token() const;
  void signIn(std::function<void(const SignInResult&)> done);
  void signOut();

  const std::filesystem::path& file() const { return file_; }
  std::string loadProblem() const;

 private:
  void signUpEnded(std::uint64_t generation, const RequestEnd& end);  // on the worker

  const std::shared_ptr<RequestQueue> queue_;
  const std::filesystem::path file_;
  const std::string pathPrefix_;

  mutable std::mutex mutex_;
  std::optional<StoredUser> user_;
  std::string loadProblem_;
  bool signingIn_ = false;
  std::uint64_t generation_ = 0;  // bumped by signOut(): a sign-up started before it is stale
  std::vector<std::function<void(const SignInResult&)>> waiting_;
};

}  // namespace platform::cloud
