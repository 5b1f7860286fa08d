#pragma once
// The cloud sign-in service. The app owns one Auth and hands it to the game; that instance is the
// game's "default instance".
//
// The signed-in user (uid and bearer token) is kept in DATA_DIR/cloud-user.json, readable only by
// its owner (0600), and written atomically, so the same player comes back on the next run. The
// token never leaves this class and the database client: it is not logged, shown or returned.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/auth_error.h"
#include "platform/cloud/task_status.h"
#include "platform/cloud/user.h"

namespace platform::cloud {

class Connection;
class AuthState;

struct SignInResult {
  TaskStatus status = TaskStatus::Failed;
  std::optional<User> user;        // when Completed
  std::optional<AuthError> error;  // when Failed
  std::string message;             // one line for logs when Failed; never holds a token

  bool completed() const { return status == TaskStatus::Completed; }
};

class Auth {
 public:
  static constexpr const char* kUserFileName = "cloud-user.json";

  // Reads the user saved in `dataDir`, if any. A file that cannot be used is moved aside to
  // cloud-user.json.unreadable (so support can still recover the uid) and counts as no user;
  // loadProblem() says why.
  Auth(Connection& connection, const std::filesystem::path& dataDir);
  ~Auth();
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  std::optional<User> currentUser() const;

  // Creates an anonymous account and signs it in; `done` runs on the client's worker thread.
  // Already signed in: completes at once with the current user. While a sign-in is under way,
  // further calls wait for it and get its result. A failure is reported, not retried.
  void signInAnonymously(std::function<void(const SignInResult&)> done);

  // Forgets the user here and on disk. A sign-in still under way ends Cancelled. Requests already
  // made keep the token they were made with.
  void signOut();

  std::filesystem::path userFile() const;
  // Why the saved user could not be read at start-up; empty when it could (or there was none).
  std::string loadProblem() const;

 private:
  friend class Database;

  std::shared_ptr<AuthState> state_;
};

}  // namespace platform::cloud
