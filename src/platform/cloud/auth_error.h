#pragma once
// Why an anonymous sign-in failed. name() is the text the menu writes to its log.

#include <string_view>

namespace platform::cloud {

enum class AuthError {
  NetworkUnreachable,   // no connection to the service (includes the client's offline switch)
  Timeout,              // connected, but the service did not answer in time
  ConnectionLost,       // the connection broke off in the middle of the exchange
  SecureChannelFailed,  // TLS could not be set up or the server's certificate did not check out
  ServerRefused,        // the service answered with an error status
  RateLimited,          // too many sign-ups from this address; try again later
  BadAnswer,            // the service's answer was not a well-formed account
  StorageFailed,        // the new account could not be saved in the data folder, so it was not kept
};

constexpr std::string_view name(AuthError error) {
  switch (error) {
    case AuthError::NetworkUnreachable:
      return "NetworkUnreachable";
    case AuthError::Timeout:
      return "Timeout";
    case AuthError::ConnectionLost:
      return "ConnectionLost";
    case AuthError::SecureChannelFailed:
      return "SecureChannelFailed";
    case AuthError::ServerRefused:
      return "ServerRefused";
    case AuthError::RateLimited:
      return "RateLimited";
    case AuthError::BadAnswer:
      return "BadAnswer";
    case AuthError::StorageFailed:
      return "StorageFailed";
  }
  return "Unknown";
}

}  // namespace platform::cloud
