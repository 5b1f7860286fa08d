#pragma once
// Scenes by name. Scene content registers a builder; loading builds a fresh Scene from it.
//   loadScene(name)     asynchronous: the switch happens at the END of the current frame (after
//                       end-of-frame destruction), so the old scene's objects are all still there
//                       for the rest of the frame that asked. The last request of a frame wins.
//   loadSceneNow(name)  immediate, for tests, tools and the automation driver between frames.
//                       Called during a frame it behaves like loadScene and answers nullptr.
// On every switch: the old scene is freed, the new one is built, observers are told (before any
// start()), then the new scene's behaviours get start(), all before its first update.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Engine;
class Scene;

class SceneManager {
 public:
  using Builder = std::function<void(Scene&)>;
  using Observer = std::function<void(Scene&)>;

  explicit SceneManager(Engine& engine);
  ~SceneManager();
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  // Registers (or replaces) the builder for `name`.
  void registerScene(std::string name, Builder builder);
  bool hasScene(std::string_view name) const;
  std::vector<std::string> sceneNames() const;

  // Answers false (and logs a line) for an unknown name.
  bool loadScene(std::string_view name);
  Scene* loadSceneNow(std::string_view name);
  // The request waiting for the end of this frame, if any.
  std::optional<std::string> pendingLoad() const { return pending_; }

  Scene& current() { return *current_; }
  const Scene& current() const { return *current_; }

  // Called with each scene as it becomes current (after it is built, before its start()s).
  // Returns an id for removeObserver.
  int addObserver(Observer observer);
  void removeObserver(int id);

  // Engine::frame calls this last.
  void applyPendingLoad();

 private:
  Scene* switchTo(const std::string& name);

  Engine& engine_;
  std::map<std::string, Builder, std::less<>> builders_;
  std::unique_ptr<Scene> current_;
  std::optional<std::string> pending_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserverId_ = 1;
  bool switching_ = false;  // a start() that loads a scene waits for the end of the next frame
};

}  // namespace engine
