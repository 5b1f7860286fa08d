#include "game/scene_controller.h"

#include <climits>
#include <cmath>

#include "engine/game_object.h"

namespace game {

void OperationTable::add(std::string name, std::function<void()> op) {
  ops_[std::move(name)] = {0, [op = std::move(op)](const nlohmann::json&) { op(); }};
}

void OperationTable::addInt(std::string name, std::function<void(int)> op) {
  ops_[std::move(name)] = {1, [op = std::move(op)](const nlohmann::json& args) { op(args[0].get<int>()); }};
}

void OperationTable::addString(std::string name, std::function<void(const std::string&)> op) {
  ops_[std::move(name)] = {
      1, [op = std::move(op)](const nlohmann::json& args) { op(args[0].get<std::string>()); }};
}

bool OperationTable::call(std::string_view name, const nlohmann::json& args, std::string& error) const {
  const auto it = ops_.find(name);
  if (it == ops_.end()) {
    error = "unknown operation: " + std::string(name);
    return false;
  }
  const nlohmann::json list = args.is_null() ? nlohmann::json::array() : args;
  if (!list.is_array() || static_cast<int>(list.size()) != it->second.first) {
    error = std::string(name) + " takes " + std::to_string(it->second.first) + " argument(s)";
    return false;
  }
  if (it->second.first == 1) {
    const auto& arg = list[0];
    // Integer operations take whole numbers in range only: a level index of 2.5 or 1e10 is refused
    // here rather than truncated into some other level.
    const bool wantsInt = !arg.is_string();
    if (wantsInt) {
      if (!arg.is_number()) {
        error = std::string(name) + " takes a number";
        return false;
      }
      const double v = arg.get<double>();
      if (!std::isfinite(v) || v != std::floor(v) || v < INT_MIN || v > INT_MAX) {
        error = std::string(name) + " takes a whole number";
        return false;
      }
    }
  }
  try {
    it->second.second(list);
  } catch (const nlohmann::json::exception& e) {
    error = std::string(name) + ": bad argument (" + e.what() + ")";
    return false;
  }
  return true;
}

std::vector<std::string> OperationTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, op] : ops_) out.push_back(name);
  return out;
}

SceneController* findController(const engine::Scene& scene) {
  SceneController* found = nullptr;
  scene.forEachObject([&](engine::GameObject& object) {
    if (found == nullptr) found = object.getComponent<SceneController>();
  });
  return found;
}

}  // namespace game
