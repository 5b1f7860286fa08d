/*
 * Keeps typed entries as tagged text in the page's storage, with no cached copy. All three methods
 * use the same prefix, so a key listed by keys() can be passed straight to get().
 */
#include "web/browser_store.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "web/browser.h"

namespace web {

std::optional<platform::KeyValueStore::Entry> BrowserKeyValueStore::get(std::string_view key) const {
  const std::optional<std::string> stored = storageGet(kPrefix + std::string(key));
  // A bare "s:" is a valid empty string; a bare "i:" gets past here but fails the integer parse
  // below.
  if (!stored || stored->size() < 2 || (*stored)[1] != ':') return std::nullopt;
  const std::string_view value = std::string_view(*stored).substr(2);
  if ((*stored)[0] == 's') return Entry{std::string(value)};
  if ((*stored)[0] != 'i') return std::nullopt;
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // Trailing text or overflow reads as absent: for "i:12x" parsing stops at the x, short of the
  // end.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return Entry{number};
}

void BrowserKeyValueStore::set(std::string_view key, const Entry& entry) {
  const std::string value = std::holds_alternative<std::int64_t>(entry)
                                ? "i:" + std::to_string(std::get<std::int64_t>(entry))
                                : "s:" + std::get<std::string>(entry);
  if (!storageSet(kPrefix + std::string(key), value)) {
    std::cerr << "local store: the browser refused to keep " << key << " (storage full)\n";
  }
}

std::vector<std::string> BrowserKeyValueStore::keys() const {
  std::vector<std::string> keys = storageKeys(kPrefix);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace web
