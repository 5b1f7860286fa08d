/*
 * Maps names to builders and turns a chosen one into the current scene. loadScene only records a
 * name in pending_, which applyPendingLoad consumes, while loadSceneNow goes straight to switchTo
 * when it may. switching_ stays set while the builder, observers and start()s run, so a load
 * requested from inside them is queued instead of nesting.
 */
#include "engine/scene_manager.h"

#include <exception>

#include "engine/engine.h"
#include "engine/scene.h"

namespace engine {

SceneManager::SceneManager(Engine& engine) : engine_(engine), current_(std::make_unique<Scene>(engine, "")) {}

SceneManager::~SceneManager() = default;

void SceneManager::registerScene(std::string name, Builder builder) {
  builders_[std::move(name)] = std::move(builder);
}

bool SceneManager::hasScene(std::string_view name) const {
  return builders_.find(name) != builders_.end();
}

std::vector<std::string> SceneManager::sceneNames() const {
  std::vector<std::string> out;
  for (const auto& [name, builder] : builders_) {
    out.push_back(name);
  }
  return out;
}

bool SceneManager::loadScene(std::string_view name) {
  if (!hasScene(name)) {
    engine_.log().line("no scene named \"" + std::string(name) + "\"");
    return false;
  }
  pending_ = std::string(name);
  return true;
}

Scene* SceneManager::loadSceneNow(std::string_view name) {
  if (engine_.inFrame() || switching_) {
    loadScene(name);
    return nullptr;
  }
  if (!hasScene(name)) {
    engine_.log().line("no scene named \"" + std::string(name) + "\"");
    return nullptr;
  }
  // Drops any queued request, which would otherwise replace this scene at the next
  // applyPendingLoad.
  pending_.reset();
  return switchTo(std::string(name));
}

int SceneManager::addObserver(Observer observer) {
  observers_.emplace_back(nextObserverId_, std::move(observer));
  return nextObserverId_++;
}

void SceneManager::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void SceneManager::applyPendingLoad() {
  if (!pending_ || switching_) {
    return;
  }
  // The request is taken out before switching, so one made by the builder, an observer or a
  // start() lands in an empty pending_ and survives for the next call.
  const std::string name = std::move(*pending_);
  pending_.reset();
  switchTo(name);
}

Scene* SceneManager::switchTo(const std::string& name) {
  auto it = builders_.find(name);
  if (it == builders_.end()) {
    return nullptr;
  }
  switching_ = true;
  // Build the new scene before freeing the old one: if the content fails to build, the player
  // keeps a working scene instead of an empty one.
  auto next = std::make_unique<Scene>(engine_, name);
  try {
    it->second(*next);
  } catch (const std::exception& e) {
    engine_.log().line("scene \"" + name + "\" failed to build: " + e.what());
    next.reset();
    switching_ = false;
    return nullptr;
  }
  // The old scene is destroyed here, before observers run, so they must not touch pointers into
  // it.
  current_ = std::move(next);
  Scene& scene = *current_;
  // Adding or removing observers during the loop takes effect from the next switch.
  const auto observers = observers_;  // an observer may remove itself
  for (const auto& [id, observer] : observers) {
    observer(scene);
  }
  scene.runPendingStarts();
  switching_ = false;
  return &scene;
}

}  // namespace engine
