#pragma once
// Reading a hand-written JSON settings file with errors a designer can act on: every failure
// names the field by its path ("strategy.sessionsPerDay", "tuning.levelPrices[2]") and says why,
// and a field the reader does not know is an error too, so a typo never silently means "today's
// value".

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace balance {

// A settings file that cannot be used. what() is one line: "FILE: FIELD: why".
struct SettingsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One JSON object of the file. Each getter leaves the target as it is when the key is absent.
class JsonFields {
 public:
  JsonFields(const nlohmann::json& object, std::string path);

  void number(const char* key, double& target, double min, double max);
  // A float target is checked against the bounds as written (0.1, not the float nearest it).
  void number(const char* key, float& target, double min, double max);
  void whole(const char* key, int& target, int min, int max);
  void flag(const char* key, bool& target);
  void text(const char* key, std::string& target, const std::vector<std::string>& allowed = {});
  // An array of exactly `size` numbers from min to max.
  template <class T, std::size_t N>
  void numbers(const char* key, std::array<T, N>& target, double min, double max);
  // A nested object; absent gives an empty one.
  JsonFields object(const char* key);

  // The raw value at `key` (null when absent), for shapes the getters above do not cover.
  const nlohmann::json* raw(const char* key) { return find(key); }

  // Fails on the first key no getter asked for.
  void rejectUnknown() const;

  [[noreturn]] void fail(const std::string& key, const std::string& why) const;
  std::string pathOf(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
  bool has(const char* key) const;

 private:
  const nlohmann::json* find(const char* key);
  double numberAt(const nlohmann::json& value, const std::string& where, double min, double max) const;

  const nlohmann::json& object_;
  std::string path_;
  std::set<std::string> seen_;
};

template <class T, std::size_t N>
void JsonFields::numbers(const char* key, std::array<T, N>& target, double min, double max) {
  const nlohmann::json* value = find(key);
  if (value == nullptr) return;
  if (!value->is_array() || value->size() != N) {
    fail(key, "must be an array of " + std::to_string(N) + " numbers");
  }
  std::array<T, N> read{};
  for (std::size_t i = 0; i < N; ++i) {
    read[i] = static_cast<T>(numberAt((*value)[i], pathOf(key) + "[" + std::to_string(i) + "]", min, max));
  }
  target = read;
}

// A short, bounded rendering of a JSON value for messages.
std::string shortJson(const nlohmann::json& value);

}  // namespace balance
