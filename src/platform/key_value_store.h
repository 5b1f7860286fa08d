#pragma once
// The device-local key/value store: statistics, audio settings and the tutorial flag live here,
// never in the cloud record. An entry is either an integer or a string; writing a key replaces
// whatever it held, including its type, and a typed read of an entry of the other type answers
// the caller's default, as if the key were absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class KeyValueStore {
 public:
  using Entry = std::variant<std::int64_t, std::string>;

  virtual ~KeyValueStore() = default;

  // The entry under `key`, or nothing when the key was never written.
  virtual std::optional<Entry> get(std::string_view key) const = 0;
  // Stores `entry` under `key` at once; when this returns the value survives a crash (for the
  // stores that persist at all).
  virtual void set(std::string_view key, const Entry& entry) = 0;
  // Every key written so far, in byte order; the automation driver lists the store with it.
  virtual std::vector<std::string> keys() const = 0;

  std::int64_t getInt(std::string_view key, std::int64_t defaultValue = 0) const;
  void setInt(std::string_view key, std::int64_t value) { set(key, Entry{value}); }
  std::string getString(std::string_view key, std::string_view defaultValue = {}) const;
  void setString(std::string_view key, std::string_view value) { set(key, Entry{std::string(value)}); }
  bool has(std::string_view key) const { return get(key).has_value(); }
};

}  // namespace platform
