#pragma once
// A key/value store that lives only as long as the object: for tests and for runs that must
// leave nothing on disk.

#include <functional>
#include <map>

#include "platform/key_value_store.h"

namespace platform {

class MemoryKeyValueStore final : public KeyValueStore {
 public:
  std::optional<Entry> get(std::string_view key) const override;
  void set(std::string_view key, const Entry& entry) override;
  std::vector<std::string> keys() const override;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace platform
