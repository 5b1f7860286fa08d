#pragma once
// A controller's registration list: each field the automation driver dumps and each operation it
// calls or a button is bound to, registered once by its name. The driver's `dump` and `call` and
// the scene content's button bindings are all made from it, so a name cannot be spelled two ways.
//
//   bindings.field("coin", &coin);                         // dumped as "coin"
//   bindings.opInt("transport", [this](int i) { transport(i); });
//   bindings.bind(sellButton, "transport", {3});           // pressing it calls transport(3)
//
// Fields are dumped in the order they were registered. Scene references are dumped as the name of
// the object they point at (or null); per-level tables as arrays. Everything here runs on the
// main thread.

#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/math_types.h"

namespace engine {
class AudioMixer;
class Button;
class Component;
class GameObject;
struct Material;
}  // namespace engine

namespace game {

// --- How a field is written in the dump -----------------------------------------------------------
nlohmann::ordered_json fieldJson(const engine::GameObject* object);    // its name, or null
nlohmann::ordered_json fieldJson(const engine::Component* component);  // its object's name, or null
nlohmann::ordered_json fieldJson(const engine::AudioMixer* mixer);     // "AudioMixer", or null
nlohmann::ordered_json fieldJson(const engine::Material* material);    // [r, g, b, a], or null
nlohmann::ordered_json fieldJson(const engine::Vec3& v);
nlohmann::ordered_json fieldJson(const engine::Vec2& v);
inline nlohmann::ordered_json fieldJson(const std::string& text) {
  return text;
}
template <class T>
requires std::is_arithmetic_v<T> nlohmann::ordered_json fieldJson(T value) {
  return value;
}
template <class T, std::size_t N>
nlohmann::ordered_json fieldJson(const std::array<T, N>& list) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const T& entry : list) {
    out.push_back(fieldJson(entry));
  }
  return out;
}

class Bindings {
 public:
  using Reader = std::function<nlohmann::ordered_json()>;

  // --- Fields --------------------------------------------------------------------------------------
  // A field read through `read` each time the driver dumps.
  void field(std::string name, Reader read);
  // A field read from `value`, which must outlive these bindings (a member of the controller).
  template <class T>
  void field(std::string name, const T* value) {
    field(std::move(name), [value] { return fieldJson(*value); });
  }
  // Every field by its name, in registration order.
  void dump(nlohmann::ordered_json& fields) const;
  // One field as the dump writes it, or nothing when no field has that name.
  std::optional<nlohmann::ordered_json> read(std::string_view name) const;

  // --- Operations ----------------------------------------------------------------------------------
  void op(std::string name, std::function<void()> run);                          // no arguments
  void opInt(std::string name, std::function<void(int)> run);                    // one whole number
  void opString(std::string name, std::function<void(const std::string&)> run);  // one string
  // Runs the operation; false, with a one-line reason put into `error` (when given), for an unknown
  // name or unsuitable arguments.
  bool call(std::string_view name, const nlohmann::json& args, std::string* error) const;
  bool has(std::string_view name) const { return ops_.find(name) != ops_.end(); }
  std::vector<std::string> names() const;

  // --- Buttons -------------------------------------------------------------------------------------
  // Pressing `button` calls the registered operation `name` with `args`, and the driver lists the
  // button under that name. Binding a name nobody registered is a fault in the scene content:
  // it throws std::logic_error while the scene is built, which every scene test would show.
  void bind(engine::Button& button, const std::string& name,
            const nlohmann::json& args = nlohmann::json::array()) const;

 private:
  struct Operation {
    int arity = 0;
    std::function<void(const nlohmann::json& args)> run;
  };

  std::vector<std::pair<std::string, Reader>> fields_;
  std::map<std::string, Operation, std::less<>> ops_;
};

}  // namespace game
