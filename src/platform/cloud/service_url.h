#pragma once
// The address of a cloud service: "http://127.0.0.1:8787" or "https://cloud.example.com/candy".

#include <optional>
#include <string>
#include <string_view>

namespace platform::cloud {

struct ServiceUrl {
  std::string scheme;      // "http" or "https"
  std::string host;        // a name, an IPv4 address, or an IPv6 address without brackets
  int port = 0;            // given or the scheme's default
  std::string pathPrefix;  // "" or "/candy": put before every request's path

  // "http://host:port" as the HTTP library wants it (IPv6 hosts in brackets).
  std::string origin() const;
  // The whole URL again, for logs and messages.
  std::string text() const { return origin() + pathPrefix; }

  // Accepts http and https URLs with an optional port and path. Refuses user names and
  // passwords in the URL (the service's tokens never travel that way), queries and fragments.
  // Nothing, and a one-line reason in *error, when `url` is not such an address.
  static std::optional<ServiceUrl> parse(std::string_view url, std::string* error);
};

}  // namespace platform::cloud
