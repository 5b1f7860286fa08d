#pragma once
// The HTTP layer's rules, free of any HTTP library: which route a request is for, whether its
// method fits, who is asking, and which status and one-line JSON answer each outcome gets.
// service.cpp feeds it the requests the HTTP server (http_server.h) has read.
//
//   POST /v1/accounts/anonymous     201 {"uid","token"}        429 when the address signs up too often
//   GET  /v1/data/users/{uid}       200 stored text, or null   401 no/bad token, 403 not yours
//   PUT  /v1/data/users/{uid}       200 once durable           400 body not one JSON object
//   GET  /healthz, GET /metrics     200 (the process is alive and serving)
//   GET  /readyz                    200 while the store can take writes, else 503
//   GET  /v1/tuning                 200 the tuning in force (public; ETag, 304 on If-None-Match)
// Unknown paths 404, known paths with another method 405 (with Allow), store failures 503 (with
// Retry-After; a store call past its deadline is one). Sign-ups count against the client's
// address: HttpRequest::remoteAddress, which behind a trusted proxy is the forwarded one.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/accounts.h"
#include "cloud/http_message.h"
#include "cloud/metrics.h"
#include "cloud/rate_limiter.h"
#include "cloud/readiness.h"
#include "cloud/records.h"
#include "cloud/tuning.h"

namespace cloud {

class HttpApi {
 public:
  // Receives one line for each store failure, for the operator (never sent to a client).
  using EventSink = std::function<void(const std::string& line)>;

  // `readiness` may be null: /readyz then answers 200 like /healthz. `tuning` may be null:
  // /v1/tuning then serves version 0 (nothing published).
  HttpApi(Accounts& accounts, Records& records, RateLimiter& signups, Metrics& metrics, EventSink events,
          Readiness* readiness = nullptr, TuningCache* tuning = nullptr);

  // Answers any request, waiting for the store where it needs one. A record read or write is
  // handleAsync's answer waited for, so it must not run on a thread that answer needs: an event
  // loop the store attached to (attachLoop), or one of the store's own threads. The service hands
  // record reads and writes to handleAsync whenever the store's calls are asynchronous, except the
  // reads of a store whose reads are local, which answer before the call returns (see data()).
  ApiResponse handle(const ApiRequest& request);

  // Answers a record read or write without waiting on the store (through its asynchronous calls;
  // `respond` then runs on the store's thread, or at once when the answer needs no store). False,
  // with `respond` never called, for every other request: `handle` answers those. The request's
  // views must stay valid until `respond` is called (the HTTP server keeps them so).
  using Respond = std::function<void(ApiResponse)>;
  bool handleAsync(const ApiRequest& request, Respond respond);

  // The paths this API answers for (every other path is 404 here, or someone else's to serve).
  static bool ownsPath(std::string_view path);
  // True for requests answered without the store or the disk: fine to answer on an I/O thread.
  static bool answersWithoutStore(const ApiRequest& request);
  // True for requests that only read the store (a record read, its token check included).
  static bool onlyReads(const ApiRequest& request);

  // {"error":"message"} with `status`.
  static ApiResponse error(int status, std::string_view message);
  // The message that goes with a status this service answers with.
  static const char* reasonFor(int status);

 private:
  ApiResponse signUp(const ApiRequest& request);
  ApiResponse data(const ApiRequest& request);
  void dataAsync(const ApiRequest& request, Respond respond);
  ApiResponse denied(Access access, const std::string& storeError);
  ApiResponse readAnswer(RecordResult result, std::optional<std::string> json, const std::string& storeError);
  ApiResponse writeAnswer(RecordResult result, const std::string& storeError);
  ApiResponse unavailable(StoreOperation operation, const std::string& why);
  ApiResponse ready();
  ApiResponse tuning(const ApiRequest& request);

  Accounts& accounts_;
  Records& records_;
  RateLimiter& signups_;
  Metrics& metrics_;
  EventSink events_;
  Readiness* readiness_;
  TuningCache* tuning_;
};

}  // namespace cloud
