/*
 * Typed reads on top of the virtual get: one lookup each, with the default for an absent key or an
 * entry of the other type.
 */
#include "platform/key_value_store.h"

namespace platform {

std::int64_t KeyValueStore::getInt(std::string_view key, std::int64_t defaultValue) const {
  const std::optional<Entry> entry = get(key);
  if (entry) {
    if (const auto* value = std::get_if<std::int64_t>(&*entry)) {
      return *value;
    }
  }
  return defaultValue;
}

std::string KeyValueStore::getString(std::string_view key, std::string_view defaultValue) const {
  std::optional<Entry> entry = get(key);
  if (entry) {
    // `entry` is a local copy, so its string can be moved out.
    if (auto* value = std::get_if<std::string>(&*entry)) {
      return std::move(*value);
    }
  }
  return std::string(defaultValue);
}

}  // namespace platform
