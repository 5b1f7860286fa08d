/*
 * Splits a service URL into scheme, host, port and path prefix, and joins them again into an
 * origin. Parsing cuts the text from left to right and stops at the first part that breaks a rule,
 * leaving one reason for the caller. Scheme and host come out in lower case; the path keeps its
 * case.
 */
#include "platform/cloud/service_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform::cloud {
namespace {

// A null `error` drops the reason. The false result goes unused in parse, which returns nothing
// itself.
bool fail(std::string* error, std::string why) {
  if (error) {
    *error = std::move(why);
  }
  return false;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool isHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool isPathChar(char c) {
  // Unreserved and sub-delimiter characters, '%' for escapes, ':' and '@' as RFC 3986 allows.
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("-._~!$&'()*+,;=:@%/").find(c) != std::string_view::npos;
}

}  // namespace

std::string ServiceUrl::origin() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return scheme + "://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ServiceUrl> ServiceUrl::parse(std::string_view url, std::string* error) {
  ServiceUrl out;
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) {
    fail(error, "the cloud URL must start with http:// or https://");
    return std::nullopt;
  }
  out.scheme = lower(url.substr(0, schemeEnd));
  if (out.scheme != "http" && out.scheme != "https") {
    fail(error, "the cloud URL must start with http:// or https://");
    return std::nullopt;
  }
  std::string_view rest = url.substr(schemeEnd + 3);
  if (rest.find_first_of("?#") != std::string_view::npos) {
    fail(error, "the cloud URL must not have a query or a fragment");
    return std::nullopt;
  }
  const std::size_t pathStart = rest.find('/');
  std::string_view authority = rest.substr(0, pathStart);
  std::string_view path = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  if (authority.find('@') != std::string_view::npos) {
    fail(error, "the cloud URL must not carry a user name or password");
    return std::nullopt;
  }

  std::string_view portText;
  // Brackets are handled first because the address's own colons would be taken for the port's:
  // "[::1]:8787" gives host "::1" and port text "8787".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      fail(error, "the cloud URL has an unclosed IPv6 address");
      return std::nullopt;
    }
    out.host = lower(authority.substr(1, close - 1));
    const bool hexAndColons = !out.host.empty() && std::all_of(out.host.begin(), out.host.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
    if (!hexAndColons) {
      fail(error, "the cloud URL has a malformed IPv6 address");
      return std::nullopt;
    }
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        fail(error, "the cloud URL has text after its IPv6 address");
        return std::nullopt;
      }
      portText = after.substr(1);
      if (portText.empty()) {
        fail(error, "the cloud URL has an empty port");
        return std::nullopt;
      }
    }
  } else {
    // The last colon splits off the port. An IPv6 address without brackets fails below: "::1"
    // leaves ":" as the host, which isHostChar refuses.
    const std::size_t colon = authority.rfind(':');
    out.host = lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) {
        fail(error, "the cloud URL has an empty port");
        return std::nullopt;
      }
    }
    if (out.host.empty() || !std::all_of(out.host.begin(), out.host.end(), isHostChar)) {
      fail(error, "the cloud URL has no usable host name");
      return std::nullopt;
    }
  }

  out.port = out.scheme == "https" ? 443 : 80;
  if (!portText.empty()) {
    int port = 0;
    // The end check refuses leftovers, so "80a" fails although 80 was read. Too many digits set
    // `ec`, and "-1" parses but falls out of range.
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) {
      fail(error, "the cloud URL's port must be a number from 1 to 65535");
      return std::nullopt;
    }
    out.port = port;
  }

  if (!std::all_of(path.begin(), path.end(), isPathChar)) {
    fail(error, "the cloud URL's path has characters that must be escaped");
    return std::nullopt;
  }
  // "/candy/" becomes "/candy" and a bare "/" becomes empty.
  while (!path.empty() && path.back() == '/') {
    path.remove_suffix(1);
  }
  out.pathPrefix = std::string(path);
  return out;
}

}  // namespace platform::cloud
