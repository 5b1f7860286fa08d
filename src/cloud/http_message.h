#pragma once
// A request and its answer as the service's handlers see them: plain views and strings, no HTTP
// library. The server (http_server.h) fills an HttpRequest from the wire and writes the
// HttpResponse back; everything between is ours.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cloud {

struct HttpHeader {
  std::string_view name;
  std::string_view value;
};

struct HttpRequest {
  std::string_view method;
  std::string_view path;           // already percent-decoded, without the query
  std::string_view authorization;  // the Authorization header, empty when absent
  std::string_view remoteAddress;
  std::string_view body;
  std::string_view query{};               // after '?', still encoded; empty when none
  std::span<const HttpHeader> headers{};  // every header as received, in order

  // The first header called `name` (any case), empty when absent.
  std::string_view header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // A body shared by every answer that sends it and never changed (a served file): the server
  // sends it from there as it stands, so a thousand downloads of one file hold one copy. When
  // set, it is the body and `body` stays empty.
  std::shared_ptr<const std::string> sharedBody;

  // The body to send, whichever of the two holds it.
  std::string_view bodyText() const {
    return sharedBody ? std::string_view(*sharedBody) : std::string_view(body);
  }
};

// The API's names for the same things.
using ApiRequest = HttpRequest;
using ApiResponse = HttpResponse;

}  // namespace cloud
