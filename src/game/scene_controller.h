#pragma once
// What every scene's controller (GameHandler, MainHandler, TutorialHandler) offers beyond being a
// behaviour: one registration list (bindings.h) of its fields and operations, from which the
// automation driver's `dump` and `call` and the scene's button bindings are made; the
// application's pause and quit reach it through the engine's behaviour calls.

#include <nlohmann/json.hpp>

#include "engine/behaviour.h"
#include "engine/scene.h"
#include "game/bindings.h"

namespace game {

class SceneController : public engine::Behaviour {
 public:
  // The class name the driver prefixes class-wide fields with ("GameHandler").
  virtual const char* controllerName() const = 0;
  // The controller's registration list; filled once, when it is created.
  const Bindings& operations() const { return bindings_; }
  // Every registered field by its name; class-wide ones as "Class.field".
  void dumpFields(nlohmann::ordered_json& fields) const { bindings_.dump(fields); }
  // One of them, as dumped; nothing when there is no such field.
  std::optional<nlohmann::ordered_json> field(std::string_view name) const { return bindings_.read(name); }

 protected:
  Bindings bindings_;
};

// The controller of a scene: the first SceneController found in tree order, or nullptr.
SceneController* findController(const engine::Scene& scene);

}  // namespace game
