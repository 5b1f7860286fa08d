/*
 * Signs the player in anonymously and saves the account to a file, so a later run starts with the
 * same user. Auth forwards to a shared AuthState, which reads that file on construction and
 * answers from it when it can. Otherwise one sign-up request goes to the queue, callers gather in
 * a waiting list, and signUpEnded() saves the account before telling them. A mutex guards this
 * state, and a generation counter tells a late reply from the current sign-in.
 */
#include "platform/cloud/auth.h"

#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "platform/cloud/auth_state.h"
#include "platform/cloud/connection.h"
#include "platform/cloud/request_queue.h"

namespace platform::cloud {
namespace {

const std::string kSignUpLane = "accounts/anonymous";

SignInResult failure(AuthError error, std::string message) {
  SignInResult result;
  result.status = TaskStatus::Failed;
  result.error = error;
  result.message = std::move(message);
  return result;
}

SignInResult signedIn(const std::string& uid) {
  SignInResult result;
  result.status = TaskStatus::Completed;
  result.user = User(uid);
  return result;
}

// Transport trouble decides first; the HTTP status counts only when the transport reports none. So
// 429 gives RateLimited, and another unwanted status such as 500 gives ServerRefused.
AuthError errorOf(const HttpReply& reply) {
  switch (reply.transport) {
    case TransportError::None:
      break;
    case TransportError::Unreachable:
      return AuthError::NetworkUnreachable;
    case TransportError::Timeout:
      return AuthError::Timeout;
    case TransportError::Lost:
    case TransportError::Aborted:
      return AuthError::ConnectionLost;
    case TransportError::SecureChannel:
      return AuthError::SecureChannelFailed;
  }
  return reply.status == 429 ? AuthError::RateLimited : AuthError::ServerRefused;
}

// The answer to a sign-up, or nothing when it is not one. Its body holds the token, so nothing
// of it goes into messages.
std::optional<StoredUser> accountIn(const HttpReply& reply) {
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
  // fails the next check.
  const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
  if (!body.is_object()) {
    return std::nullopt;
  }
  const auto uid = body.find("uid");
  const auto token = body.find("token");
  if (uid == body.end() || token == body.end() || !uid->is_string() || !token->is_string()) {
    return std::nullopt;
  }
  StoredUser user{uid->get<std::string>(), token->get<std::string>()};
  if (!isUsableUid(user.uid) || !isUsableToken(user.token)) {
    return std::nullopt;
  }
  return user;
}

}  // namespace

AuthState::AuthState(std::shared_ptr<RequestQueue> queue, std::filesystem::path file, std::string pathPrefix)
    : queue_(std::move(queue)), file_(std::move(file)), pathPrefix_(std::move(pathPrefix)) {
  UserFileRead saved = readUserFile(file_);
  // A read that is neither Loaded nor Unusable leaves no user and no problem text, and the first
  // signIn() then requests a new account.
  if (saved.state == UserFileState::Loaded) {
    user_ = std::move(saved.user);
  } else if (saved.state == UserFileState::Unusable) {
    loadProblem_ = saved.problem;
    // Keep what was there for whoever wants to recover the player by hand; the next sign-in
    // would otherwise replace it.
    std::filesystem::path aside = file_;
    aside += ".unreadable";
    std::error_code ignored;
    std::filesystem::rename(file_, aside, ignored);
  }
}

std::optional<User> AuthState::currentUser() const {
  std::lock_guard lock(mutex_);
  if (!user_) {
    return std::nullopt;
  }
  return User(user_->uid);
}

std::optional<std::string> AuthState::token() const {
  std::lock_guard lock(mutex_);
  if (!user_) {
    return std::nullopt;
  }
  return user_->token;
}

std::string AuthState::loadProblem() const {
  std::lock_guard lock(mutex_);
  return loadProblem_;
}

void AuthState::signIn(std::function<void(const SignInResult&)> done) {
  std::lock_guard lock(mutex_);
  if (user_) {
    // Posted rather than called, because mutex_ is held here and the callback may call back into
    // this object.
    queue_->post([done = std::move(done), result = signedIn(user_->uid)] {
      if (done) {
        done(result);
      }
    });
    return;
  }
  waiting_.push_back(std::move(done));
  // A sign-up already under way will answer this caller too, so two quick calls send one request.
  if (signingIn_) {
    return;
  }
  signingIn_ = true;
  HttpCall call;
  call.method = "POST";
  call.target = pathPrefix_ + "/v1/accounts/anonymous";
  queue_->submit(kSignUpLane, RequestKind::Once, std::move(call),
                 [self = shared_from_this(), generation = generation_](const RequestEnd& end) {
                   self->signUpEnded(generation, end);
                 });
}

void AuthState::signUpEnded(std::uint64_t generation, const RequestEnd& end) {
  SignInResult result;
  std::optional<StoredUser> account;
  if (end.cancelled) {
    result.status = TaskStatus::Cancelled;
  } else if (!end.reply.answered() || end.reply.status != 201) {
    result = failure(errorOf(end.reply), "anonymous sign-in failed: " + end.reply.detail);
  } else if (!(account = accountIn(end.reply))) {
    result = failure(AuthError::BadAnswer, "anonymous sign-in: the service's answer is not an account");
  }

  std::vector<std::function<void(const SignInResult&)>> waiting;
  {
    std::lock_guard lock(mutex_);
    // Signed out while the sign-up was under way: signOut() has answered its callers already
    // and the account it made is dropped.
    if (generation != generation_) {
      return;
    }
    if (account) {
      std::string error;
      // A user we cannot remember would be a new player on the next run, their progress
      // stranded; better to fail now while the player can still see it.
      if (writeUserFile(file_, *account, &error)) {
        user_ = account;
        result = signedIn(account->uid);
      } else {
        result = failure(AuthError::StorageFailed, "anonymous sign-in: cannot save the user: " + error);
      }
    }
    signingIn_ = false;
    waiting.swap(waiting_);
  }
  // Callbacks run from the local list after the lock is released, so one may call signIn() or
  // signOut() without locking twice.
  for (const auto& done : waiting) {
    if (done) {
      done(result);
    }
  }
}

void AuthState::signOut() {
  std::lock_guard lock(mutex_);
  ++generation_;
  user_.reset();
  std::string ignored;
  // If the file stayed, the next construction would load this user again.
  removeUserFile(file_, &ignored);
  if (signingIn_) {
    signingIn_ = false;
    SignInResult cancelled;
    cancelled.status = TaskStatus::Cancelled;
    for (auto& done : waiting_) {
      queue_->post([done = std::move(done), cancelled] {
        if (done) {
          done(cancelled);
        }
      });
    }
    waiting_.clear();
  }
}

Auth::Auth(Connection& connection, const std::filesystem::path& dataDir)
    : state_(std::make_shared<AuthState>(connection.queue_, dataDir / kUserFileName,
                                         connection.url_.pathPrefix)) {}

Auth::~Auth() = default;

std::optional<User> Auth::currentUser() const {
  return state_->currentUser();
}

void Auth::signInAnonymously(std::function<void(const SignInResult&)> done) {
  state_->signIn(std::move(done));
}

void Auth::signOut() {
  state_->signOut();
}

std::filesystem::path Auth::userFile() const {
  return state_->file();
}

std::string Auth::loadProblem() const {
  return state_->loadProblem();
}

}  // namespace platform::cloud
