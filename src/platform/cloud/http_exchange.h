#pragma once
// One HTTP request to the cloud service and what came back, independent of the HTTP library.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform::cloud {

struct HttpCall {
  std::string method;       // "GET", "PUT", "POST"
  std::string target;       // absolute path on the service, already percent-encoded: "/v1/data/users/abc"
  std::string body;         // empty for GET
  std::string bearerToken;  // sent as "Authorization: Bearer ..." when not empty; never logged
};

// Failures below HTTP: nothing (or nothing whole) came back.
enum class TransportError {
  None,
  Unreachable,    // could not connect (refused, no route, name not found, the offline switch)
  Timeout,        // connected, but no answer within the read timeout
  Lost,           // the connection broke off mid-exchange (often a keep-alive socket the server had closed)
  SecureChannel,  // TLS handshake or certificate check failed
  Aborted,        // the client is closing and cut the request short
};

struct HttpReply {
  TransportError transport = TransportError::None;
  int status = 0;                                  // the HTTP status when transport == None
  std::string body;                                // the answer's body when transport == None
  std::optional<std::chrono::seconds> retryAfter;  // from a Retry-After header in seconds
  std::string detail;                              // one line for logs; never holds a body or a token

  bool answered() const { return transport == TransportError::None; }
  bool succeeded() const { return answered() && status >= 200 && status < 300; }
  // Worth trying again later: the network, a timeout, an overloaded or failing service.
  bool transient() const {
    if (!answered()) {
      return transport != TransportError::Aborted;
    }
    return status == 408 || status == 429 || status >= 500;
  }
};

// Sends calls one at a time. send() is called from the client's worker thread only; abort() may
// be called from any thread to cut a send() in progress short while the client closes.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual HttpReply send(const HttpCall& call) = 0;
  virtual void abort() = 0;
  // Where nothing may block (the browser build): starts `call` and returns; `done` runs later on
  // the same thread, from its event loop. The default sends here and now.
  // `done` is taken by value so that an override can keep it until the answer comes.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual void sendAsync(const HttpCall& call, std::function<void(HttpReply)> done) { done(send(call)); }
};

}  // namespace platform::cloud
