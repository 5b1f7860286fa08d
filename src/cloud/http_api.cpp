#include "cloud/http_api.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace cloud {

namespace {

constexpr std::string_view kDataPrefix = "/v1/data/";
constexpr std::string_view kUsersPrefix = "users/";

// HEAD is routed exactly like GET and gets the full body here; the server sends only its length.
bool isRead(std::string_view method) {
  return method == "GET" || method == "HEAD";
}

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Signup limiting uses the steady clock, so setting the system time neither frees nor blocks an
// address. Stored timestamps use unixNow instead.
double steadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ApiResponse respond(int status, std::string body, std::string contentType = "application/json") {
  ApiResponse response;
  response.status = status;
  response.body = std::move(body);
  response.contentType = std::move(contentType);
  return response;
}

ApiResponse methodNotAllowed(const char* allow) {
  ApiResponse response = HttpApi::error(405, "method not allowed");
  response.headers.emplace_back("Allow", allow);
  return response;
}

// "Bearer <token>" (the scheme in any case, RFC 7235); empty when the header is anything else.
std::string_view bearerToken(std::string_view header) {
  constexpr std::string_view kScheme = "bearer";
  // The size test comes first so that header[6] exists: a bare "Bearer" has 6 characters and is
  // turned away before the index is used.
  if (header.size() <= kScheme.size() || header[kScheme.size()] != ' ') {
    return {};
  }
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    // tolower is undefined for negative values, and a header byte above 127 may be a negative
    // char, hence the cast.
    if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) {
      return {};
    }
  }
  // The rest still starts with the separating spaces: "Bearer  abc " leaves "  abc ", which the
  // two trims below reduce to "abc". A rest made only of spaces counts as no token.
  std::string_view token = header.substr(kScheme.size());
  const std::size_t first = token.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  token.remove_prefix(first);
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) {
    token.remove_suffix(1);
  }
  return token;
}

bool isDataPath(std::string_view path) {
  return path == "/v1/data" || path.substr(0, kDataPrefix.size()) == kDataPrefix;
}

// The methods a data path answers; any other gets 405.
bool isDataMethod(std::string_view method) {
  return isRead(method) || method == "PUT";
}

// An answer handed to a callback, waited for by a caller that must return it. One given before
// the call that was to give it returned (a store that answers inline, a refusal that needs no
// store) is taken at once: an uncontended lock, no allocation and no thread in between.
class AwaitedAnswer {
 public:
  void give(ApiResponse&& response) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(response);
    // Under the lock: the waiter, once it has the lock back, may return and destroy this.
    given_.notify_one();
  }

  ApiResponse take() {
    std::unique_lock lock(mutex_);
    given_.wait(lock, [this] { return answer_.has_value(); });
    return std::move(*answer_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable given_;
  std::optional<ApiResponse> answer_;
};

// For a request that carried no usable bearer token. The challenge names only the scheme, while
// denied adds invalid_token for a token that was presented and refused.
ApiResponse missingToken() {
  ApiResponse response = HttpApi::error(401, HttpApi::reasonFor(401));
  response.headers.emplace_back("WWW-Authenticate", "Bearer");
  return response;
}

// The uid a data path names: only users/{uid} holds anything, so every other path under
// /v1/data names no one (empty) and is off limits to everyone.
std::string_view uidOf(std::string_view path) {
  // The length test keeps substr in range: "/v1/data" is a data path of 8 characters, and
  // substr(9) on it would throw. For "/v1/data/users/abc" the rest is "users/abc" and the
  // candidate "abc". The result is a view into path.
  if (path.size() > kDataPrefix.size()) {
    const std::string_view rest = path.substr(kDataPrefix.size());
    if (rest.substr(0, kUsersPrefix.size()) == kUsersPrefix) {
      const std::string_view candidate = rest.substr(kUsersPrefix.size());
      if (Accounts::isValidUid(candidate)) {
        return candidate;
      }
    }
  }
  return {};
}

}  // namespace

HttpApi::HttpApi(Accounts& accounts, Records& records, RateLimiter& signups, Metrics& metrics,
                 EventSink events, Readiness* readiness, TuningCache* tuning)
    : accounts_(accounts),
      records_(records),
      signups_(signups),
      metrics_(metrics),
      events_(std::move(events)),
      readiness_(readiness),
      tuning_(tuning) {}

// Owning a path does not mean it has a route: "/v1/other" is ours and gets a 404 from handle.
// "/v1x" is not ours, since its first four characters differ from "/v1/".
bool HttpApi::ownsPath(std::string_view path) {
  return path == "/healthz" || path == "/readyz" || path == "/metrics" || path == "/v1" ||
         path.substr(0, 4) == "/v1/";
}

bool HttpApi::onlyReads(const ApiRequest& request) {
  return isRead(request.method) && isDataPath(request.path);
}

// /readyz is left out because it may run the readiness check. Unknown paths under /v1/ also yield
// false, although their 404 needs no store.
bool HttpApi::answersWithoutStore(const ApiRequest& request) {
  return request.path == "/healthz" || request.path == "/metrics" || !ownsPath(request.path);
}

const char* HttpApi::reasonFor(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 401:
      return "missing or invalid token";
    case 403:
      return "this token may not access that path";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 408:
      return "request timed out";
    case 413:
      return "body too large";
    case 414:
      return "URI too long";
    case 431:
      return "request header too large";
    case 429:
      return "too many requests";
    case 500:
      return "internal error";
    case 503:
      return "storage unavailable, try again";
    default:
      return status >= 500 ? "server error" : "request failed";
  }
}

// The JSON library escapes the message, so quotes in it cannot break the body.
ApiResponse HttpApi::error(int status, std::string_view message) {
  ApiResponse response;
  response.status = status;
  response.body = nlohmann::json{{"error", message}}.dump();
  return response;
}

ApiResponse HttpApi::handle(const ApiRequest& request) {
  const std::string_view path = request.path;
  if (path == "/healthz") {
    if (!isRead(request.method)) {
      return methodNotAllowed("GET, HEAD");
    }
    return respond(200, R"({"status":"ok"})");
  }
  if (path == "/readyz") {
    if (!isRead(request.method)) {
      return methodNotAllowed("GET, HEAD");
    }
    return ready();
  }
  if (path == "/metrics") {
    if (!isRead(request.method)) {
      return methodNotAllowed("GET, HEAD");
    }
    return respond(200, metrics_.render(), "text/plain; version=0.0.4; charset=utf-8");
  }
  if (path == "/v1/tuning") {
    if (!isRead(request.method)) {
      return methodNotAllowed("GET, HEAD");
    }
    return tuning(request);
  }
  if (path == "/v1/accounts/anonymous") {
    if (request.method != "POST") {
      return methodNotAllowed("POST");
    }
    return signUp(request);
  }
  if (isDataPath(path)) {
    if (!isDataMethod(request.method)) {
      return methodNotAllowed("GET, HEAD, PUT");
    }
    return data(request);
  }
  return error(404, reasonFor(404));
}

ApiResponse HttpApi::signUp(const ApiRequest& request) {
  // The limiter is asked before any account is made, so a refused address costs no store write. An
  // attempt that later fails in the store has still been taken from its allowance.
  const RateLimiter::Decision decision = signups_.take(std::string(request.remoteAddress), steadyNow());
  if (!decision.allowed) {
    ApiResponse response = error(429, "too many sign-ups from this address, try again later");
    response.headers.emplace_back("Retry-After", std::to_string(decision.retryAfterSeconds));
    return response;
  }
  const SignUp account = accounts_.createAnonymous(unixNow());
  if (!account.ok) {
    return unavailable(StoreOperation::account, account.storeError);
  }
  ApiResponse response;
  response.status = 201;
  response.body = nlohmann::json{{"uid", account.uid}, {"token", account.token}}.dump();
  // The answer carries a secret: no cache along the way may keep it.
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

// The data route's blocking form: the asynchronous one, waited for. The wait must never hold a
// thread the answer needs, and in the service it does not, because of where `handle` meets a
// record read or write:
// - a store whose calls are not asynchronous (the Store defaults) completes them inline, so the
//   answer is there before dataAsync returns, on whatever thread this runs;
// - SQLite: record reads run here on an event loop (its reads are local files) and its reads
//   complete inline, so the loop never waits; its writes are taken by handleAsync, and where a
//   caller of its own does bring one here, the writer thread answers it without that caller;
// - PostgreSQL: handleAsync takes every record read and write, so none reaches here from a loop,
//   whose own connection (attachLoop) would have to answer while the loop waited. On any other
//   thread its calls go to its own threads.
ApiResponse HttpApi::data(const ApiRequest& request) {
  AwaitedAnswer answer;
  dataAsync(request, [&answer](ApiResponse response) { answer.give(std::move(response)); });
  return answer.take();
}

bool HttpApi::handleAsync(const ApiRequest& request, Respond respond) {
  // Other methods get their 405 (with Allow) from handle.
  if (!isDataPath(request.path) || !isDataMethod(request.method)) {
    return false;
  }
  dataAsync(request, std::move(respond));
  return true;
}

// The data route: the bearer token, the uid the path names, the account's access, then the
// record's read or write, each outcome with its answer.
void HttpApi::dataAsync(const ApiRequest& request, Respond respond) {
  const std::string_view token = bearerToken(request.authorization);
  if (token.empty()) {
    respond(missingToken());
    return;
  }
  const std::string_view uid = uidOf(request.path);
  const bool read = isRead(request.method);
  // The request's views hold until `respond` is called, so the uid and the body are not copied.
  accounts_.authorizeAsync(
      token, uid,
      [this, read, owner = uid, body = request.body, respond = std::move(respond)](
          Access access, const std::string& storeError) mutable {
        // Called once: the answer's callback moves on to the record's call.
        if (access != Access::granted) {
          respond(denied(access, storeError));
        } else if (read) {
          records_.readAsync(
              owner, [this, respond = std::move(respond)](
                         RecordResult result, std::optional<std::string> json, const std::string& readError) {
                respond(readAnswer(result, std::move(json), readError));
              });
        } else {
          records_.writeAsync(
              owner, std::string(body), unixNow(),
              [this, respond = std::move(respond)](RecordResult result, const std::string& writeError) {
                respond(writeAnswer(result, writeError));
              });
        }
      });
}

ApiResponse HttpApi::denied(Access access, const std::string& storeError) {
  switch (access) {
    case Access::unauthorized: {
      ApiResponse response = error(401, reasonFor(401));
      response.headers.emplace_back("WWW-Authenticate", "Bearer error=\"invalid_token\"");
      return response;
    }
    case Access::unavailable:
      return unavailable(StoreOperation::account, storeError);
    // Callers come here only when access was not granted; that case is listed to complete the
    // switch and would end in the 403 too.
    case Access::granted:
    case Access::forbidden:
      break;
  }
  return error(403, reasonFor(403));
}

ApiResponse HttpApi::readAnswer(RecordResult result, std::optional<std::string> json,
                                const std::string& storeError) {
  if (result != RecordResult::ok) {
    return unavailable(StoreOperation::read, storeError);
  }
  // A user with nothing stored gets the JSON text null with 200, not a 404. Stored text goes out
  // as it is, without being parsed again.
  ApiResponse response = respond(200, json ? std::move(*json) : std::string("null"));
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

ApiResponse HttpApi::writeAnswer(RecordResult result, const std::string& storeError) {
  switch (result) {
    case RecordResult::ok:
      return respond(200, R"({"ok":true})");
    // The client's mistake, so it is neither counted nor reported as a store error.
    case RecordResult::notAnObject:
      return error(400, "the body must be a JSON object");
    case RecordResult::unavailable:
      break;
  }
  return unavailable(StoreOperation::write, storeError);
}

ApiResponse HttpApi::ready() {
  const StoreStatus status = readiness_ != nullptr ? readiness_->check() : StoreStatus{};
  if (!status.ok()) {
    // The sink may be empty, and calling an empty std::function throws. The detailed message goes
    // only to the sink; the client gets a fixed text.
    if (events_) {
      events_("not ready: " + status.message);
    }
    ApiResponse response = error(503, "not ready: the store cannot take writes");
    response.headers.emplace_back("Retry-After", "1");
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
  }
  ApiResponse response = respond(200, R"({"status":"ready"})");
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

// Public and the same for every player: any cache may keep it, but must ask again each time
// (no-cache), which costs a 304 while nothing changed. Experiments are resolved by the game from
// the player's uid, so the answer never depends on who asks.
ApiResponse HttpApi::tuning(const ApiRequest& request) {
  std::shared_ptr<const ServedTuning> served;
  std::string storeError;
  if (tuning_ != nullptr) {
    served = tuning_->current(&storeError);
    if (!storeError.empty() && events_) {
      events_("store error: " + storeError);
    }
    if (!served) {
      return unavailable(StoreOperation::read, storeError);
    }
  } else {
    served = std::make_shared<const ServedTuning>(TuningCache::serve(std::nullopt, {}));
  }
  ApiResponse response;
  if (etagMatches(request.header("If-None-Match"), served->etag)) {
    response.status = 304;
  } else {
    response = respond(200, served->body);
  }
  response.headers.emplace_back("ETag", served->etag);
  response.headers.emplace_back("Cache-Control", "no-cache");
  return response;
}

// Counts the failure under its operation and sends the reason to the event sink. The client sees
// only the general 503 and a hint to retry after one second.
ApiResponse HttpApi::unavailable(StoreOperation operation, const std::string& why) {
  metrics_.storeError(operation);
  if (events_) {
    events_("store error: " + why);
  }
  ApiResponse response = error(503, reasonFor(503));
  response.headers.emplace_back("Retry-After", "1");
  return response;
}

}  // namespace cloud
