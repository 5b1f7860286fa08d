#include "app/embedded_cloud.h"

#include "cloud/service.h"

namespace app {

std::unique_ptr<EmbeddedCloud> EmbeddedCloud::start(const EmbeddedCloudSettings& settings,
                                                    std::string* error) {
  ::cloud::ServiceSettings service;
  service.listenHost = settings.listenHost;
  service.listenPort = settings.listenPort;
  service.database = "sqlite:" + (settings.dataDir / kDatabaseFileName).string();
  // One player on this machine: a few threads are plenty, and the log stays quiet.
  service.threads = 4;
  service.storeConnections = 2;      // read connections: not one a core for a single player
  service.accountCacheEntries = 64;  // the players of this machine
  service.accessLog = "off";
  service.logEvents = settings.logEvents;

  std::string why;
  std::unique_ptr<::cloud::Service> running = ::cloud::Service::start(service, &why);
  if (!running) {
    if (error) {
      *error = "the embedded cloud did not start: " + why;
    }
    return nullptr;
  }
  const int port = running->port();
  const bool ipv6 = settings.listenHost.find(':') != std::string::npos;
  std::string url =
      "http://" + (ipv6 ? "[" + settings.listenHost + "]" : settings.listenHost) + ":" + std::to_string(port);
  return std::unique_ptr<EmbeddedCloud>(new EmbeddedCloud(std::move(running), std::move(url), port));
}

EmbeddedCloud::EmbeddedCloud(std::unique_ptr<::cloud::Service> service, std::string url, int port)
    : service_(std::move(service)), url_(std::move(url)), port_(port) {}

EmbeddedCloud::~EmbeddedCloud() {
  if (service_) {
    service_->stop();
  }
}

}  // namespace app
