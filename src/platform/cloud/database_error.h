#pragma once
// Why a database read or write failed.

#include <string_view>

namespace platform::cloud {

enum class DatabaseError {
  NetworkUnreachable,   // no connection to the service (includes the client's offline switch)
  Timeout,              // connected, but the service did not answer in time
  ConnectionLost,       // the connection broke off in the middle of the exchange
  SecureChannelFailed,  // TLS could not be set up or the server's certificate did not check out
  NotSignedIn,          // no user was signed in when the request was made
  Unauthorized,         // 401: the service does not know the user's token
  Forbidden,            // 403: the token may not touch this path
  Rejected,             // the service refused the request itself (400, 404, 413, ...)
  RateLimited,          // 429
  ServerRefused,        // the service failed (5xx) or answered with an unexpected status
  BadAnswer,            // a read answered with text that is not JSON
  InvalidPath,          // the reference's path cannot be sent ("." or ".." or control characters)
  InvalidJson,          // a write's text is not JSON, so it was not sent
};

constexpr std::string_view name(DatabaseError error) {
  switch (error) {
    case DatabaseError::NetworkUnreachable:
      return "NetworkUnreachable";
    case DatabaseError::Timeout:
      return "Timeout";
    case DatabaseError::ConnectionLost:
      return "ConnectionLost";
    case DatabaseError::SecureChannelFailed:
      return "SecureChannelFailed";
    case DatabaseError::NotSignedIn:
      return "NotSignedIn";
    case DatabaseError::Unauthorized:
      return "Unauthorized";
    case DatabaseError::Forbidden:
      return "Forbidden";
    case DatabaseError::Rejected:
      return "Rejected";
    case DatabaseError::RateLimited:
      return "RateLimited";
    case DatabaseError::ServerRefused:
      return "ServerRefused";
    case DatabaseError::BadAnswer:
      return "BadAnswer";
    case DatabaseError::InvalidPath:
      return "InvalidPath";
    case DatabaseError::InvalidJson:
      return "InvalidJson";
  }
  return "Unknown";
}

}  // namespace platform::cloud
