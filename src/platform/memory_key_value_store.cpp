/*
 * Keeps the entries in an ordered map whose transparent comparison finds a string_view key without
 * building a string.
 */
#include "platform/memory_key_value_store.h"

namespace platform {

std::optional<KeyValueStore::Entry> MemoryKeyValueStore::get(std::string_view key) const {
  const auto found = entries_.find(key);
  if (found == entries_.end()) {
    return std::nullopt;
  }
  return found->second;
}

void MemoryKeyValueStore::set(std::string_view key, const Entry& entry) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) {
    // The map needs its own copy of the key, as the view is only lent for the call.
    entries_.emplace(std::string(key), entry);
  } else {
    found->second = entry;
  }
}

std::vector<std::string> MemoryKeyValueStore::keys() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  // Map order is the byte order the interface promises.
  for (const auto& [name, entry] : entries_) {
    names.push_back(name);
  }
  return names;
}

}  // namespace platform
