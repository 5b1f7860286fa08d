/*
 * Turns paths into HTTP calls on a shared request queue, and the queue's answers into results for
 * the game. child() builds and vets a path segment by segment, and target() encodes it for the
 * request. Both request methods first check what can be known locally: the path, for a write the
 * JSON, then the token. A request that fails there is answered through the queue's post(); the
 * others are submitted under their path, and readResultOf or writeResultOf translates how they
 * ended. References share the sign-in state, so a sign-out shows in the next request of each.
 */
#include "platform/cloud/database_reference.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "platform/cloud/auth_state.h"
#include "platform/cloud/request_queue.h"

namespace platform::cloud {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Every byte but the unreserved ones escaped, so no child name can add a query, a fragment or a
// level of its own to the request.
std::string percentEncoded(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : segment) {
    // The cast keeps bytes above 0x7F positive where char is signed; a negative value would index
    // outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      // High half first, then low: a space, 0x20, becomes "%20", and the two UTF-8 bytes C3 A9
      // become "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// percentEncoded leaves dots alone, so "." and ".." would go out as path steps and could name
// another level of the tree. Bytes from 0x80 up pass, which keeps UTF-8 names usable.
bool isUsableSegment(std::string_view segment) {
  if (segment == "." || segment == "..") {
    return false;
  }
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      return false;
    }
  }
  return true;
}

// Expects a reply already judged a failure. The transport is checked first because status stays 0
// when nothing came back. The specific codes must precede the 4xx range: 429 is RateLimited, while
// 404 falls through to Rejected. What is left, such as 503 or an unexpected 302, becomes
// ServerRefused.
DatabaseError errorOf(const HttpReply& reply) {
  switch (reply.transport) {
    case TransportError::None:
      break;
    case TransportError::Unreachable:
      return DatabaseError::NetworkUnreachable;
    case TransportError::Timeout:
      return DatabaseError::Timeout;
    case TransportError::Lost:
    case TransportError::Aborted:
      return DatabaseError::ConnectionLost;
    case TransportError::SecureChannel:
      return DatabaseError::SecureChannelFailed;
  }
  if (reply.status == 401) {
    return DatabaseError::Unauthorized;
  }
  if (reply.status == 403) {
    return DatabaseError::Forbidden;
  }
  if (reply.status == 429) {
    return DatabaseError::RateLimited;
  }
  if (reply.status >= 400 && reply.status < 500) {
    return DatabaseError::Rejected;
  }
  return DatabaseError::ServerRefused;
}

// The reply's line for logs, with the service's own one-line reason when it gave one.
std::string describe(const std::string& what, const HttpReply& reply) {
  std::string line = what + ": " + reply.detail;
  if (reply.answered() && !reply.succeeded()) {
    // With exceptions switched off, a body that is not JSON parses to a discarded value, which is
    // not an object, so the line simply goes without a reason.
    const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_string()) {
      line += " (" + body["error"].get<std::string>() + ")";
    }
  }
  return line;
}

template <class Result>
Result failed(DatabaseError error, std::string&& message) {
  Result result;
  result.status = TaskStatus::Failed;
  result.error = error;
  result.message = std::move(message);
  return result;
}

ReadResult readResultOf(const std::string& path, const RequestEnd& end) {
  ReadResult result;
  if (end.cancelled) {
    result.status = TaskStatus::Cancelled;
    return result;
  }
  const HttpReply& reply = end.reply;
  // Must come before the check for 200, which would report an empty path as a failure.
  if (reply.answered() && reply.status == 204) {
    result.status = TaskStatus::Completed;  // nothing stored
    return result;
  }
  if (!reply.answered() || reply.status != 200) {
    return failed<ReadResult>(errorOf(reply), describe("read " + path, reply));
  }
  // Parsed only to check it; the caller gets the body's own text, so number formatting and key
  // order survive. A body of "null" completes without rawJson, just as a 204 does.
  const nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, false);
  if (value.is_discarded()) {
    return failed<ReadResult>(DatabaseError::BadAnswer,
                              "read " + path + ": the service's answer is not JSON");
  }
  result.status = TaskStatus::Completed;
  if (!value.is_null()) {
    result.rawJson = reply.body;  // the text exactly as stored
  }
  return result;
}

WriteResult writeResultOf(const std::string& path, const RequestEnd& end) {
  WriteResult result;
  if (end.cancelled) {
    result.status = TaskStatus::Cancelled;
    return result;
  }
  if (!end.reply.succeeded()) {
    return failed<WriteResult>(errorOf(end.reply), describe("write " + path, end.reply));
  }
  result.status = TaskStatus::Completed;
  return result;
}

}  // namespace

DatabaseReference::DatabaseReference(std::shared_ptr<RequestQueue> queue, std::shared_ptr<AuthState> auth,
                                     std::string path, std::string pathPrefix, bool valid)
    : queue_(std::move(queue)),
      auth_(std::move(auth)),
      path_(std::move(path)),
      pathPrefix_(std::move(pathPrefix)),
      valid_(valid) {}

// Starts from this reference's path and appends the non-empty segments: "a//b/" under "users"
// gives "users/a/b". Validity is carried along, so one bad segment spoils every reference derived
// from it, however good the later names are.
DatabaseReference DatabaseReference::child(std::string_view name) const {
  std::string path = path_;
  bool valid = valid_;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view segment = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (segment.empty()) {
      continue;
    }
    valid = valid && isUsableSegment(segment);
    if (!path.empty()) {
      path += '/';
    }
    path += segment;
  }
  return DatabaseReference(queue_, auth_, std::move(path), pathPrefix_, valid);
}

// Splits before encoding so that the separating slashes stay slashes: "users/a b" becomes
// "/v1/data/users/a%20b" after the prefix. The root gives "/v1/data" with no trailing slash.
std::string DatabaseReference::target() const {
  std::string target = pathPrefix_ + "/v1/data";
  std::string_view rest = path_;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    target += '/';
    target += percentEncoded(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return target;
}

void DatabaseReference::getValueAsync(std::function<void(const ReadResult&)> done) const {
  // Posting keeps the promise that done runs on the client's worker, not inside this call. It
  // moves done away, so it may run at most once, and each use returns straight after.
  const auto reportNow = [&](DatabaseError error, std::string message) {
    queue_->post([done = std::move(done), result = failed<ReadResult>(error, std::move(message))] {
      if (done) {
        done(result);
      }
    });
  };
  if (!valid_) {
    return reportNow(DatabaseError::InvalidPath, "read " + path_ + ": the path cannot be used");
  }
  std::optional<std::string> token = auth_->token();
  if (!token) {
    return reportNow(DatabaseError::NotSignedIn, "read " + path_ + ": nobody is signed in");
  }

  HttpCall call;
  call.method = "GET";
  call.target = target();
  call.bearerToken = std::move(*token);
  // The path is also the lane, shared with writes, which lets the queue hold this read behind
  // earlier ones. The completion keeps its own copy of the path because the reference may be gone
  // by then.
  queue_->submit(path_, RequestKind::Once, std::move(call),
                 [done = std::move(done), path = path_](const RequestEnd& end) {
                   if (done) {
                     done(readResultOf(path, end));
                   }
                 });
}

void DatabaseReference::setRawJsonValueAsync(std::string json,
                                             std::function<void(const WriteResult&)> done) const {
  const auto reportNow = [&](DatabaseError error, std::string message) {
    queue_->post([done = std::move(done), result = failed<WriteResult>(error, std::move(message))] {
      if (done) {
        done(result);
      }
    });
  };
  if (!valid_) {
    return reportNow(DatabaseError::InvalidPath, "write " + path_ + ": the path cannot be used");
  }
  // Checked before anything is queued, since a malformed value would not improve with retries. An
  // empty string is not JSON and ends here too.
  if (!nlohmann::json::accept(json)) {
    return reportNow(DatabaseError::InvalidJson, "write " + path_ + ": the value is not JSON");
  }
  // The token is fixed here and travels with the call, so a retry after a sign-out or a change of
  // user still writes as the user who made it.
  std::optional<std::string> token = auth_->token();
  if (!token) {
    return reportNow(DatabaseError::NotSignedIn, "write " + path_ + ": nobody is signed in");
  }

  HttpCall call;
  call.method = "PUT";
  call.target = target();
  call.body = std::move(json);
  call.bearerToken = std::move(*token);
  queue_->submit(path_, RequestKind::Write, std::move(call),
                 [done = std::move(done), path = path_](const RequestEnd& end) {
                   if (done) {
                     done(writeResultOf(path, end));
                   }
                 });
}

}  // namespace platform::cloud
