#pragma once
// A scene: the tree of live objects, the templates that copies are made from, the main camera, the
// physics world, and the pending destructions and coroutines. Scenes are made by the Engine's
// SceneManager (or Engine's initial empty scene); the scene owns all its objects.
//
// Per frame (Engine::frame drives this):
//   physics step(s), each after the fixedUpdate()s, with collision-begin events -> behaviour start()s then
//   update()s in depth-first tree order (objects created during the updates get theirs next frame) ->
//   animators advance -> coroutines whose wait elapsed -> end-of-frame destruction (requested this frame, and
//   delayed ones whose game time came).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/math_types.h"
#include "engine/physics_world.h"
#include "engine/routine.h"

namespace engine {

class Animator;
class Behaviour;
class Engine;
struct Collision;

class Scene {
 public:
  Scene(Engine& engine, std::string name);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return name_; }
  Engine& engine() const { return engine_; }
  Camera& camera() { return camera_; }
  const Camera& camera() const { return camera_; }
  PhysicsWorld& physics() { return *physics_; }
  const PhysicsWorld& physics() const { return *physics_; }

  // A new empty, active object, last child of `parent` (or a new root).
  GameObject* createObject(std::string name, GameObject* parent = nullptr);
  // A template root (or a child of a template): kept outside the live tree, never updated,
  // simulated, drawn or found by find(); instantiate() makes live copies of it.
  GameObject* createTemplate(std::string name, GameObject* parent = nullptr);

  // Destroys the object with its children at the end of this frame. Until then it stays in the
  // tree (it is marked isDestroyed() and leaves the physics world at the next step). Repeated calls
  // are harmless. nullptr is ignored.
  void destroy(GameObject* object);
  // Destroys it after `delaySeconds` of game time, at the end of the first frame whose game time
  // reaches the due moment (a non-positive delay means this frame).
  void destroy(GameObject* object, float delaySeconds);

  // A live deep copy of `original` (components, children, behaviours cloned, own material
  // instances) at a world position and rotation, as the last child of `parent` (or a new root).
  // The copy is active exactly if the original's own flag is; its behaviours start next frame.
  GameObject* instantiate(const GameObject& original, Vec3 position, Quat rotation,
                          GameObject* parent = nullptr);
  // Copy keeping the original's local transform.
  GameObject* instantiate(const GameObject& original, GameObject* parent = nullptr);

  // Lookup (live objects only, active or not, depth-first in tree order).
  // find(name): the first object with that name. findPath("AlertPanel/0/0"): the first segment
  // is found as by find(); each further segment is a child index when it is all digits, else a
  // child name. nullptr when nothing matches.
  GameObject* find(std::string_view name) const;
  GameObject* findPath(std::string_view path) const;
  GameObject* findWithTag(std::string_view tag) const;
  std::vector<GameObject*> findAllWithTag(std::string_view tag) const;
  GameObject* findTemplate(std::string_view name) const;
  // nullptr once the object has been freed.
  GameObject* findById(std::uint64_t id) const;

  const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
  // Every live object, depth-first in tree order (active or not). fn may not add or free objects.
  void forEachObject(const std::function<void(GameObject&)>& fn) const;
  std::size_t objectCount() const { return byId_.size(); }

  // Frame phases; Engine::frame calls them in order. Public for tests that drive a scene alone.
  void stepPhysics(float dt);
  void runStartsAndUpdates();
  void runCoroutines();
  void runEndOfFrameDestruction();
  // Calls start() on every behaviour that should have started and has not (scene load).
  void runPendingStarts();
  // Sends onApplicationPause / onApplicationQuit to every enabled behaviour of active objects.
  void broadcastPause(bool paused);
  void broadcastQuit();

  // Internal hooks used by components and the physics world.
  void addCoroutine(Behaviour& owner, Routine routine);
  void stopCoroutines(const Behaviour& owner);
  void deliverCollision(GameObject& target, const Collision& collision);
  void logLine(std::string text) const;

 private:
  // Runs `call` on every running behaviour, in tree order; an exception is logged as `hook`'s.
  void broadcast(const char* hook, const std::function<void(Behaviour&)>& call);
  friend class GameObject;
  struct PendingCoroutine {
    Routine::Handle handle;
    Behaviour* owner{};
    std::uint64_t ownerObject{};
    double resumeAt{};  // game time
    std::uint64_t notBeforeFrame{};
  };
  struct DelayedDestroy {
    std::uint64_t object;
    double due;
  };

  GameObject* makeObject(std::string name, GameObject* parent, bool asTemplate);
  std::unique_ptr<GameObject> copyTree(const GameObject& original, GameObject* parent, bool asTemplate);
  void adopt(std::unique_ptr<GameObject> object, GameObject* parent);
  std::unique_ptr<GameObject> detach(GameObject& object);
  void releaseTree(GameObject& object);
  void collectActive(GameObject& object);
  bool scheduleCoroutine(PendingCoroutine& entry);
  void freeObject(GameObject& object);

  Engine& engine_;
  std::string name_;
  Camera camera_;
  std::unique_ptr<PhysicsWorld> physics_;
  std::vector<std::unique_ptr<GameObject>> roots_;
  std::vector<std::unique_ptr<GameObject>> templates_;
  std::unordered_map<std::uint64_t, GameObject*> byId_;  // live objects only
  std::vector<std::uint64_t> pendingDestroy_;            // ids, so a freed ancestor is no trap
  std::vector<DelayedDestroy> delayedDestroy_;
  std::vector<PendingCoroutine> coroutines_;
  // Reused each frame so the update phase does not allocate.
  std::vector<Behaviour*> frameBehaviours_;
  std::vector<Behaviour*> fixedBehaviours_;  // this frame's, for the fixed steps
  std::vector<Animator*> frameAnimators_;
  std::vector<std::uint64_t> scratchIds_;
  bool tearingDown_ = false;
};

}  // namespace engine
