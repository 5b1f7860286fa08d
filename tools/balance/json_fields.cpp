/*
 * Reads a JSON object one member at a time into variables that already hold their defaults: an
 * absent key leaves its target alone, and a bad value throws a SettingsError naming its path. The
 * typed readers go through find, which notes each key asked for in seen_. rejectUnknown compares
 * the object with those notes, so it has to come after the last read.
 */
#include "json_fields.h"

#include <cmath>
#include <sstream>

namespace balance {

std::string shortJson(const nlohmann::json& value) {
  std::string text = value.dump();
  // The cut keeps 37 characters and adds three dots, so the result is never longer than 40.
  if (text.size() > 40) {
    text = text.substr(0, 37) + "...";
  }
  return text;
}

namespace {

std::string numberText(double d) {
  std::ostringstream s;
  // Six significant digits without trailing zeros: 0.5 stays "0.5", where std::to_string would
  // give "0.500000".
  s.precision(6);
  s << d;
  return s.str();
}

}  // namespace

JsonFields::JsonFields(const nlohmann::json& object, std::string path)
    : object_(object), path_(std::move(path)) {
  if (!object_.is_object()) {
    throw SettingsError((path_.empty() ? std::string("the file") : path_) + ": must be a JSON object, got " +
                        shortJson(object_));
  }
}

void JsonFields::fail(const std::string& key, const std::string& why) const {
  throw SettingsError(pathOf(key) + ": " + why);
}

// Does not note the key as seen, so a member only tested here still counts as unknown in
// rejectUnknown.
bool JsonFields::has(const char* key) const {
  return object_.contains(key);
}

const nlohmann::json* JsonFields::find(const char* key) {
  // Noted even when the member is absent; that does no harm, as rejectUnknown walks the members
  // that exist.
  seen_.insert(key);
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

double JsonFields::numberAt(const nlohmann::json& value, const std::string& where, double min,
                            double max) const {
  if (!value.is_number()) {
    throw SettingsError(where + ": must be a number, got " + shortJson(value));
  }
  const double d = value.get<double>();
  // Both bounds are allowed values. The finite test is needed because a NaN compares false with
  // either bound and would slip through.
  if (!std::isfinite(d) || d < min || d > max) {
    throw SettingsError(where + ": must be from " + numberText(min) + " to " + numberText(max) + ", got " +
                        shortJson(value));
  }
  return d;
}

void JsonFields::number(const char* key, double& target, double min, double max) {
  if (const nlohmann::json* value = find(key)) {
    target = numberAt(*value, pathOf(key), min, max);
  }
}

void JsonFields::number(const char* key, float& target, double min, double max) {
  if (const nlohmann::json* value = find(key)) {
    target = static_cast<float>(numberAt(*value, pathOf(key), min, max));
  }
}

void JsonFields::whole(const char* key, int& target, int min, int max) {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return;
  }
  const double d = numberAt(*value, pathOf(key), min, max);
  // 3.0 passes and 2.5 does not. The range was checked against int bounds before, so the cast
  // below fits.
  if (d != std::floor(d)) {
    fail(key, "must be a whole number, got " + shortJson(*value));
  }
  target = static_cast<int>(d);
}

void JsonFields::flag(const char* key, bool& target) {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return;
  }
  if (!value->is_boolean()) {
    fail(key, "must be true or false, got " + shortJson(*value));
  }
  target = value->get<bool>();
}

void JsonFields::text(const char* key, std::string& target, const std::vector<std::string>& allowed) {
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return;
  }
  if (!value->is_string()) {
    fail(key, "must be a string, got " + shortJson(*value));
  }
  const std::string s = value->get<std::string>();
  // An empty `allowed` list means that any string will do.
  if (!allowed.empty()) {
    bool known = false;
    std::string list;
    for (const std::string& a : allowed) {
      known = known || a == s;
      list += (list.empty() ? "\"" : ", \"") + a + "\"";
    }
    if (!known) {
      fail(key, "must be one of " + list + ", got " + shortJson(*value));
    }
  }
  target = s;
}

JsonFields JsonFields::object(const char* key) {
  // Static, so it outlives the reader returned for a missing member. Reads from that reader find
  // nothing and keep their defaults.
  static const nlohmann::json kEmpty = nlohmann::json::object();
  const nlohmann::json* value = find(key);
  if (value == nullptr) {
    return JsonFields(kEmpty, pathOf(key));
  }
  if (!value->is_object()) {
    fail(key, "must be an object, got " + shortJson(*value));
  }
  return JsonFields(*value, pathOf(key));
}

// Looks at this object's own members only; a nested object needs the call on its own reader.
void JsonFields::rejectUnknown() const {
  for (const auto& [key, value] : object_.items()) {
    if (!seen_.contains(key)) {
      throw SettingsError(pathOf(key) + ": unknown field");
    }
  }
}

}  // namespace balance
