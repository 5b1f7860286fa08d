// platform::cloud::HttpTransport in the browser: each request is one fetch to the service's
// origin, answered from the browser's event loop on the main thread. The browser keeps its own
// connections alive (and closes them), so nothing here holds a socket.

#include <emscripten/emscripten.h>

#include <map>
#include <vector>

#include "platform/cloud/http_transport.h"
#include "web/browser.h"

namespace platform::cloud {

namespace {

struct Waiting {
  std::function<void(HttpReply)> done;
  std::string what;  // "PUT /v1/data/users/...", for the reply's detail
};

// Requests out, by id, across every transport; an answer whose transport is gone is dropped.
int nextId = 1;
std::map<int, Waiting>& waiting() {
  static std::map<int, Waiting> all;
  return all;
}

}  // namespace

struct HttpTransport::Session {
  std::string origin;
  std::vector<int> ids;  // requests this transport sent, some perhaps answered already
};

HttpTransport::HttpTransport(const ServiceUrl& url, const HttpTransportSettings& settings)
    : session_(std::make_unique<Session>()), readTimeout_(settings.connectTimeout + settings.readTimeout) {
  session_->origin = url.origin();
}

HttpTransport::~HttpTransport() {
  abort();
  for (const int id : session_->ids) waiting().erase(id);
}

HttpReply HttpTransport::send(const HttpCall& call) {
  // Nothing may block the browser's main thread; the queue uses sendAsync here.
  HttpReply reply;
  reply.transport = TransportError::Aborted;
  reply.detail = call.method + " " + call.target + ": no blocking requests in the browser";
  return reply;
}

void HttpTransport::sendAsync(const HttpCall& call, std::function<void(HttpReply)> done) {
  if (aborted_.load(std::memory_order_acquire)) {
    HttpReply reply;
    reply.transport = TransportError::Aborted;
    reply.detail = "the client is closing";
    done(std::move(reply));
    return;
  }
  const int id = nextId++;
  std::erase_if(session_->ids, [](int old) { return waiting().count(old) == 0; });
  session_->ids.push_back(id);
  waiting().emplace(id, Waiting{std::move(done), call.method + " " + call.target});
  candyworks_fetch(id, call.method.c_str(), (session_->origin + call.target).c_str(), call.body.c_str(),
                   call.bearerToken.c_str(), static_cast<int>(readTimeout_.count()));
}

void HttpTransport::abort() {
  aborted_.store(true, std::memory_order_release);
  candyworks_fetch_abort_all();
}

}  // namespace platform::cloud

// The page's answer to candyworks_fetch (web/candyworks-lib.js).
extern "C" EMSCRIPTEN_KEEPALIVE void candyworks_fetch_done(int id, int transport, int status,
                                                           const char* body, int retryAfterSeconds) {
  using namespace platform::cloud;
  auto entry = waiting().extract(id);
  if (entry.empty()) return;  // its transport is gone
  HttpReply reply;
  reply.transport = static_cast<TransportError>(transport);
  const std::string& what = entry.mapped().what;
  if (reply.transport == TransportError::None) {
    reply.status = status;
    reply.body = body != nullptr ? body : "";
    if (retryAfterSeconds >= 0) reply.retryAfter = std::chrono::seconds(retryAfterSeconds);
    reply.detail = what + ": HTTP " + std::to_string(status);
  } else {
    static const char* const kWhy[] = {"", "unreachable", "timed out", "connection lost", "", "aborted"};
    reply.detail = what + ": " + (transport >= 0 && transport <= 5 ? kWhy[transport] : "failed");
  }
  entry.mapped().done(std::move(reply));
}
