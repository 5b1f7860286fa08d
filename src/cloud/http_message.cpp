/*
 * Looks up a request header by scanning the received list in order, ignoring case, and returns a
 * view of the first match.
 */
#include "cloud/http_message.h"

#include <cctype>

namespace cloud {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view HttpRequest::header(std::string_view name) const {
  for (const HttpHeader& h : headers) {
    if (sameName(h.name, name)) {
      return h.value;
    }
  }
  // A header sent with an empty value looks the same as an absent one.
  return {};
}

}  // namespace cloud
