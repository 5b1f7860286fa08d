#pragma once
// The HTTP layer's rules, free of any HTTP library: which route a request is for, whether its
// method fits, who is asking, and which status and one-line JSON answer each outcome gets.
// service.cpp feeds it the requests cpp-httplib has parsed.
//
//   POST /v1/accounts/anonymous     201 {"uid","token"}        429 when the address signs up too often
//   GET  /v1/data/users/{uid}       200 stored text, or null   401 no/bad token, 403 not yours
//   PUT  /v1/data/users/{uid}       200 once durable           400 body not a JSON object
//   GET  /healthz, GET /metrics     200
// Unknown paths 404, known paths with another method 405 (with Allow), store failures 503.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/accounts.h"
#include "cloud/metrics.h"
#include "cloud/rate_limiter.h"
#include "cloud/records.h"

namespace cloud {

struct ApiRequest {
  std::string_view method;
  std::string_view path;           // already percent-decoded, without the query
  std::string_view authorization;  // the Authorization header, empty when absent
  std::string_view remoteAddress;
  std::string_view body;
};

struct ApiResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

class HttpApi {
 public:
  // Receives one line for each store failure, for the operator (never sent to a client).
  using EventSink = std::function<void(const std::string& line)>;

  HttpApi(Accounts& accounts, Records& records, RateLimiter& signups, Metrics& metrics, EventSink events);

  ApiResponse handle(const ApiRequest& request);

  // {"error":"message"} with `status`.
  static ApiResponse error(int status, std::string_view message);
  // The message that goes with a status this service answers with.
  static const char* reasonFor(int status);

 private:
  ApiResponse signUp(const ApiRequest& request);
  ApiResponse data(const ApiRequest& request);
  ApiResponse unavailable(StoreOperation operation, const std::string& why);

  Accounts& accounts_;
  Records& records_;
  RateLimiter& signups_;
  Metrics& metrics_;
  EventSink events_;
};

}  // namespace cloud
