/*
 * Sends calls over one httplib client and folds each outcome into an HttpReply, so callers see
 * none of the library's types. The constructor applies the timeouts, keep-alive and TLS settings;
 * send() then blocks until an answer or an error. An HTTP error status still counts as an answer:
 * only failures below HTTP set the transport field. abort() shares the client and the aborted_
 * flag with send(), and once the flag is up, later sends return at once.
 */
#include "platform/cloud/http_transport.h"

#include <httplib.h>

#include <charconv>

namespace platform::cloud {
namespace {

TransportError classify(httplib::Error error) {
  switch (error) {
    case httplib::Error::Success:
      return TransportError::None;
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
      return TransportError::Unreachable;
    // httplib says Read both for a peer that hung up and for a read timeout; send() tells them
    // apart by the time it took.
    case httplib::Error::Read:
    case httplib::Error::Write:
      return TransportError::Lost;
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
      return TransportError::SecureChannel;
    case httplib::Error::Canceled:
      return TransportError::Aborted;
    default:
      return TransportError::Lost;
  }
}

template <class Duration>
void splitSeconds(Duration duration, time_t* seconds, time_t* micros) {
  // httplib takes whole seconds and leftover microseconds separately: 2500 ms is 2500000 us,
  // giving 2 and 500000.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  *seconds = static_cast<time_t>(us / 1000000);
  *micros = static_cast<time_t>(us % 1000000);
}

std::optional<std::chrono::seconds> retryAfterOf(const httplib::Response& response) {
  if (!response.has_header("Retry-After")) {
    return std::nullopt;
  }
  const std::string value = response.get_header_value("Retry-After");
  long long seconds = 0;
  // The whole value must be a non-negative number: "120" gives 120 s, while "1.5" or the header's
  // date form leaves text over and counts as no header.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec != std::errc() || end != value.data() + value.size() || seconds < 0) {
    return std::nullopt;
  }
  return std::chrono::seconds(seconds);
}

}  // namespace

struct HttpTransport::Session {
  explicit Session(const std::string& origin) : client(origin) {}
  httplib::Client client;
};

HttpTransport::HttpTransport(const ServiceUrl& url, const HttpTransportSettings& settings)
    : session_(std::make_unique<Session>(url.origin())), readTimeout_(settings.readTimeout) {
  httplib::Client& client = session_->client;
  time_t seconds = 0;
  time_t micros = 0;
  splitSeconds(settings.connectTimeout, &seconds, &micros);
  client.set_connection_timeout(seconds, micros);
  splitSeconds(settings.readTimeout, &seconds, &micros);
  client.set_read_timeout(seconds, micros);
  splitSeconds(settings.writeTimeout, &seconds, &micros);
  client.set_write_timeout(seconds, micros);
  client.set_keep_alive(true);
  // Without it every request on a kept-alive connection waits ~40 ms for a delayed ACK.
  client.set_tcp_nodelay(true);
  // Targets arrive percent-encoded already; encoding them again would double the escapes.
  client.set_url_encode(false);
  // A redirect comes back as its 3xx status, which succeeded() counts as a failure.
  client.set_follow_location(false);
  if (url.scheme == "https") {
    client.enable_server_certificate_verification(true);
    if (!settings.caCertFile.empty()) {
      client.set_ca_cert_path(settings.caCertFile);
    }
  }
}

HttpTransport::~HttpTransport() = default;

HttpReply HttpTransport::send(const HttpCall& call) {
  HttpReply reply;
  if (aborted_.load(std::memory_order_acquire)) {
    reply.transport = TransportError::Aborted;
    reply.detail = "the client is closing";
    return reply;
  }
  httplib::Headers headers{{"Accept", "application/json"}};
  if (!call.bearerToken.empty()) {
    headers.emplace("Authorization", "Bearer " + call.bearerToken);
  }

  httplib::Client& client = session_->client;
  const auto started = std::chrono::steady_clock::now();
  httplib::Result result =
      call.method == "GET"    ? client.Get(call.target, headers)
      : call.method == "PUT"  ? client.Put(call.target, headers, call.body, "application/json")
      : call.method == "POST" ? client.Post(call.target, headers, call.body, "application/json")
                              : httplib::Result(nullptr, httplib::Error::Unknown);
  // The flag outranks httplib's error, because a socket closed by abort() can look like a lost
  // connection.
  if (!result) {
    reply.transport =
        aborted_.load(std::memory_order_acquire) ? TransportError::Aborted : classify(result.error());
    if (reply.transport == TransportError::None) {
      reply.transport = TransportError::Lost;
    }
    // With a read timeout of 5000 ms, a loss after 4500 ms or more counts as Timeout and an
    // earlier one stays Lost. The tenth of slack covers a timer that fires slightly early.
    if (reply.transport == TransportError::Lost &&
        std::chrono::steady_clock::now() - started >= readTimeout_ * 9 / 10) {
      reply.transport = TransportError::Timeout;
    }
    reply.detail = call.method + " " + call.target + ": " + httplib::to_string(result.error());
    return reply;
  }
  reply.status = result->status;
  reply.body = std::move(result->body);
  reply.retryAfter = retryAfterOf(*result);
  reply.detail = call.method + " " + call.target + ": HTTP " + std::to_string(reply.status);
  return reply;
}

void HttpTransport::abort() {
  // Raised before stop(), so that a send() woken by the closing socket already sees it and reports
  // Aborted, which transient() does not consider worth retrying.
  aborted_.store(true, std::memory_order_release);
  session_->client.stop();
}

}  // namespace platform::cloud
