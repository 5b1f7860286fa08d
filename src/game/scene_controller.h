#pragma once
// What every scene's controller (GameHandler, MainHandler, TutorialHandler) offers beyond being a
// behaviour: the automation driver reads its fields and calls its public operations by name, and
// the application's pause and quit reach it through the engine's behaviour calls.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "engine/behaviour.h"
#include "engine/scene.h"

namespace game {

// Public operations by name, with their arguments as JSON (the driver's "call" command).
class OperationTable {
 public:
  using Operation = std::function<void(const nlohmann::json& args)>;

  // An operation with no arguments.
  void add(std::string name, std::function<void()> op);
  // An operation taking one whole number (level index, page number...).
  void addInt(std::string name, std::function<void(int)> op);
  // An operation taking one string.
  void addString(std::string name, std::function<void(const std::string&)> op);

  // Runs the operation; false with a reason for an unknown name or unsuitable arguments.
  bool call(std::string_view name, const nlohmann::json& args, std::string& error) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, std::pair<int, Operation>, std::less<>> ops_;  // arity, operation
};

class SceneController : public engine::Behaviour {
 public:
  // The class name the driver prefixes class-wide fields with ("GameHandler").
  virtual const char* controllerName() const = 0;
  // Every field by its name; class-wide ones as "Class.field". Scene references are written as
  // the object's name (or null), arrays as JSON arrays.
  virtual void dumpFields(nlohmann::ordered_json& fields) const = 0;
  virtual const OperationTable& operations() const = 0;
};

// The controller of a scene: the first SceneController found in tree order, or nullptr.
SceneController* findController(const engine::Scene& scene);

}  // namespace game
