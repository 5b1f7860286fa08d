#pragma once
// The cloud service run inside the game's own process, on a loopback port, with its SQLite file
// in the data folder: the game's default when no --cloud URL is given, so it needs no server
// started by hand. The same code as candyworks-cloud, so the client talks to it over real HTTP.

#include <filesystem>
#include <memory>
#include <string>

namespace cloud {
class Service;
}

namespace app {

struct EmbeddedCloudSettings {
  std::filesystem::path dataDir;         // the database is dataDir / kDatabaseFileName
  std::string listenHost = "127.0.0.1";  // loopback only: other machines never see it
  int listenPort = 0;                    // 0 = any free port
  bool logEvents = false;                // the service's start/stop/store-failure lines on stderr
};

class EmbeddedCloud {
 public:
  static constexpr const char* kDatabaseFileName = "cloud.db";

  // Opens (or creates) the database and starts serving. nullptr and a one-line reason in *error
  // when that fails (the folder cannot be written, the database is damaged, ...).
  static std::unique_ptr<EmbeddedCloud> start(const EmbeddedCloudSettings& settings, std::string* error);
  // Stops serving; requests in flight finish and the database is closed cleanly.
  ~EmbeddedCloud();
  EmbeddedCloud(const EmbeddedCloud&) = delete;
  EmbeddedCloud& operator=(const EmbeddedCloud&) = delete;

  // "http://127.0.0.1:PORT", for ConnectionSettings::serviceUrl.
  const std::string& url() const { return url_; }
  int port() const { return port_; }

 private:
  EmbeddedCloud(std::unique_ptr<::cloud::Service> service, std::string url, int port);

  std::unique_ptr<::cloud::Service> service_;
  std::string url_;
  int port_ = 0;
};

}  // namespace app
