#pragma once
// The local key/value store of the browser build: each key is one entry of the page's storage
// (localStorage), so statistics, audio settings and the tutorial flag stay on this device across
// visits. A write is in the browser's storage when set() returns. An entry is kept as "i:" and a
// decimal integer or "s:" and the string; anything else reads as absent.

#include "platform/key_value_store.h"

namespace web {

class BrowserKeyValueStore final : public platform::KeyValueStore {
 public:
  static constexpr const char* kPrefix = "candyworks.kv.";

  std::optional<Entry> get(std::string_view key) const override;
  void set(std::string_view key, const Entry& entry) override;
  std::vector<std::string> keys() const override;
};

}  // namespace web
