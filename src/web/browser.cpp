/*
 * Turns the C strings the page returns into owned C++ values. Each returned pointer goes through
 * take() exactly once, which copies and then frees it; null becomes an empty optional.
 */
#include "web/browser.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace web {
namespace {

std::optional<std::string> take(char* text) {
  if (text == nullptr) return std::nullopt;
  std::string out(text);
  std::free(text);
  return out;
}

}  // namespace

std::string pageOrigin() {
  return take(candyworks_origin()).value_or("");
}

std::optional<std::string> storageGet(const std::string& key) {
  return take(candyworks_storage_get(key.c_str()));
}

bool storageSet(const std::string& key, const std::string& value) {
  return candyworks_storage_set(key.c_str(), value.c_str()) != 0;
}

std::vector<std::string> storageKeys(const std::string& prefix) {
  // With exceptions off, malformed text parses to a discarded value, which is not an array and so
  // gives an empty list.
  const nlohmann::json keys =
      nlohmann::json::parse(take(candyworks_storage_keys(prefix.c_str())).value_or("[]"), nullptr, false);
  std::vector<std::string> out;
  if (!keys.is_array()) return out;
  for (const nlohmann::json& key : keys) {
    if (key.is_string()) out.push_back(key.get<std::string>());
  }
  return out;
}

}  // namespace web
