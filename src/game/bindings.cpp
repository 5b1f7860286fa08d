/*
 * Turns a controller's fields into JSON on demand and runs its operations by name. Registration
 * stores closures: readers in a vector, which keeps their order, and operations in a map together
 * with the argument count each expects. dump() and read() invoke the readers at that moment, so
 * they report current values. Operations run only through call(), which checks the arguments
 * first; a button press arrives there through the closure made by bind().
 */
#include "game/bindings.h"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/audio.h"
#include "engine/button.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/renderer.h"

namespace game {
namespace {

void setCallError(std::string* error, std::string reason) {
  if (error != nullptr) {
    *error = std::move(reason);
  }
}

}  // namespace

nlohmann::ordered_json fieldJson(const engine::GameObject* object) {
  return object != nullptr ? nlohmann::ordered_json(object->name()) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json fieldJson(const engine::Component* component) {
  return component != nullptr ? fieldJson(&component->gameObject()) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json fieldJson(const engine::AudioMixer* mixer) {
  return mixer != nullptr ? nlohmann::ordered_json("AudioMixer") : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json fieldJson(const engine::Material* material) {
  if (material == nullptr) {
    return nullptr;
  }
  return nlohmann::ordered_json::array(
      {material->color.r, material->color.g, material->color.b, material->color.a});
}

nlohmann::ordered_json fieldJson(const engine::Vec3& v) {
  return nlohmann::ordered_json::array({v.x, v.y, v.z});
}

nlohmann::ordered_json fieldJson(const engine::Vec2& v) {
  return nlohmann::ordered_json::array({v.x, v.y});
}

void Bindings::field(std::string name, Reader read) {
  fields_.emplace_back(std::move(name), std::move(read));
}

// Assigns by key, so a name registered twice ends up with the later reader's value, while read()
// returns the first match.
void Bindings::dump(nlohmann::ordered_json& fields) const {
  for (const auto& [name, read] : fields_) {
    fields[name] = read();
  }
}

std::optional<nlohmann::ordered_json> Bindings::read(std::string_view name) const {
  for (const auto& [field, reader] : fields_) {
    if (field == name) {
      return reader();
    }
  }
  // Distinct from a JSON null, which is what a registered field holding a null reference yields.
  return std::nullopt;
}

void Bindings::op(std::string name, std::function<void()> run) {
  ops_[std::move(name)] = {0, [run = std::move(run)](const nlohmann::json&) { run(); }};
}

// args[0] needs no bounds check because call() has already matched the list size to the arity of
// 1.
void Bindings::opInt(std::string name, std::function<void(int)> run) {
  ops_[std::move(name)] = {1,
                           [run = std::move(run)](const nlohmann::json& args) { run(args[0].get<int>()); }};
}

void Bindings::opString(std::string name, std::function<void(const std::string&)> run) {
  ops_[std::move(name)] = {
      1, [run = std::move(run)](const nlohmann::json& args) { run(args[0].get<std::string>()); }};
}

bool Bindings::call(std::string_view name, const nlohmann::json& args, std::string* error) const {
  const auto it = ops_.find(name);
  if (it == ops_.end()) {
    setCallError(error, "unknown operation: " + std::string(name));
    return false;
  }
  const Operation& op = it->second;
  // Null counts as an empty list, so an operation without arguments accepts either form.
  const nlohmann::json list = args.is_null() ? nlohmann::json::array() : args;
  if (!list.is_array() || static_cast<int>(list.size()) != op.arity) {
    setCallError(error, std::string(name) + " takes " + std::to_string(op.arity) + " argument(s)");
    return false;
  }
  if (op.arity == 1) {
    const auto& arg = list[0];
    // Integer operations take whole numbers in range only: a level index of 2.5 or 1e10 is refused
    // here rather than truncated into some other level.
    const bool wantsInt = !arg.is_string();
    if (wantsInt) {
      if (!arg.is_number()) {
        setCallError(error, std::string(name) + " takes a number");
        return false;
      }
      const double v = arg.get<double>();
      // 3.0 passes and runs as 3; 2147483648 equals its own floor but exceeds INT_MAX and is
      // refused.
      if (!std::isfinite(v) || v != std::floor(v) || v < INT_MIN || v > INT_MAX) {
        setCallError(error, std::string(name) + " takes a whole number");
        return false;
      }
    }
  }
  // A string for an integer operation, or a number for a string one, passes the checks above and
  // fails only here, in the wrapper's conversion. Other exception types from the operation
  // propagate to the caller.
  try {
    op.run(list);
  } catch (const nlohmann::json::exception& e) {
    setCallError(error, std::string(name) + ": bad argument (" + e.what() + ")");
    return false;
  }
  return true;
}

// Map order, so sorted by name rather than by registration.
std::vector<std::string> Bindings::names() const {
  std::vector<std::string> out;
  for (const auto& [name, op] : ops_) {
    out.push_back(name);
  }
  return out;
}

void Bindings::bind(engine::Button& button, const std::string& name, const nlohmann::json& args) const {
  if (!has(name)) {
    throw std::logic_error("button " + button.gameObject().name() + " is bound to " + name +
                           ", which its controller does not register");
  }
  // The closure keeps copies of name and args but a raw this, so these bindings must stay at the
  // same address for as long as the button can be pressed.
  button.bind(name, args, [this, name, args] {
    // The arguments were fixed by the scene content and fit the operation.
    call(name, args, nullptr);
  });
}

}  // namespace game
