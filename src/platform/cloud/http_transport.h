#pragma once
// The real network: cpp-httplib over one keep-alive connection to the service, http or https.
// The HTTP library's headers stay inside the .cpp. The browser build defines this class over the
// browser's fetch instead (src/web/fetch_transport.cpp), where only sendAsync can be used.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/cloud/http_exchange.h"
#include "platform/cloud/service_url.h"
#include "platform/threads.h"

namespace platform::cloud {

struct HttpTransportSettings {
  std::chrono::milliseconds connectTimeout{2000};
  std::chrono::milliseconds readTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};
  std::string caCertFile;  // https: trust these authorities instead of the system's
};

class HttpTransport final : public Transport {
 public:
  HttpTransport(const ServiceUrl& url, const HttpTransportSettings& settings);
  ~HttpTransport() override;

  HttpReply send(const HttpCall& call) override;
  void abort() override;
#if !CANDYWORKS_THREADS
  void sendAsync(const HttpCall& call, std::function<void(HttpReply)> done) override;
#endif

 private:
  struct Session;
  std::unique_ptr<Session> session_;
  std::chrono::milliseconds readTimeout_;
  std::atomic<bool> aborted_{false};
};

}  // namespace platform::cloud
