/*
 * Owns the objects of one scene and drives their behaviours, animators and coroutines through a
 * frame. Live trees hang from roots_ and templates from templates_, while byId_ maps ids to
 * objects in both, so queued work can hold an id and find out later whether the object still
 * exists. Each phase first gathers the active components into shared lists of raw pointers, then
 * calls them, checking again before each call because an earlier one may have switched things off.
 * Those lists stay valid because destroy only marks and queues an object; runEndOfFrameDestruction
 * does the freeing and must run after the phases that use them.
 */
#include "engine/scene.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <functional>

#include "engine/animator.h"
#include "engine/behaviour.h"
#include "engine/collision.h"
#include "engine/engine.h"

namespace engine {
namespace {

// Shared by all scenes, so an id is unique across them and is not reused after its object is
// freed. Counting from 1 leaves 0 unused.
std::atomic<std::uint64_t> nextObjectId{1};

// Waits end within this much of their due moment, so that a wait of exactly n frames of float dt
// does not slip a frame because of rounding in the running total.
constexpr double kTimeTolerance = 1e-6;

// The empty check matters: all_of is true for an empty range, so an empty path segment would
// otherwise count as a number.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Rethrowing is the way to look inside an exception_ptr. It must not be null, which the caller
// checks first.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// The first object, parents before their children, for which `pred` holds.
template <class Pred>
const GameObject* firstWhere(const std::vector<std::unique_ptr<GameObject>>& list, const Pred& pred) {
  // Depth first: the whole subtree of one sibling is searched before the next sibling. With roots
  // A and B, where A has a child named B, a search for "B" returns A's child, not the root.
  for (const auto& o : list) {
    if (pred(*o)) {
      return o.get();
    }
    if (const GameObject* found = firstWhere(o->children(), pred)) {
      return found;
    }
  }
  return nullptr;
}

const GameObject* findIn(const std::vector<std::unique_ptr<GameObject>>& list, std::string_view name) {
  return firstWhere(list, [name](const GameObject& o) { return o.name() == name; });
}

// Same order as firstWhere, but it goes on after a match and also looks below matching objects.
template <class Pred>
void collectIf(const std::vector<std::unique_ptr<GameObject>>& list, Pred& pred,
               std::vector<GameObject*>& out) {
  for (const auto& o : list) {
    if (pred(*o)) {
      out.push_back(o.get());
    }
    collectIf(o->children(), pred, out);
  }
}

// Walks the live vectors with iterators, so fn must not add to or remove from the list being
// walked. Children are read after fn has run on their parent.
void visit(const std::vector<std::unique_ptr<GameObject>>& list, const std::function<void(GameObject&)>& fn) {
  for (const auto& o : list) {
    fn(*o);
    visit(o->children(), fn);
  }
}

}  // namespace

Scene::Scene(Engine& engine, std::string name)
    : engine_(engine), name_(std::move(name)), physics_(std::make_unique<PhysicsWorld>(*this)) {
  camera_.setScreenSize(engine.screenWidth(), engine.screenHeight());
}

// Every onDetach runs first, while all objects still exist. Only then are coroutine frames, live
// objects and templates freed, in that order.
Scene::~Scene() {
  tearingDown_ = true;
  for (auto& r : roots_) {
    releaseTree(*r);
  }
  for (auto& t : templates_) {
    releaseTree(*t);
  }
  // Destroying a suspended frame runs the destructors of its locals, which may refer to scene
  // objects, so this comes before the trees are cleared.
  for (auto& c : coroutines_) {
    if (c.handle) {
      c.handle.destroy();
    }
  }
  coroutines_.clear();
  roots_.clear();
  templates_.clear();
  // Physics goes last, so whatever onDetach or a component's destructor does can still reach it.
  physics_.reset();
}

// Returns null for a parent from another scene. Under a parent the asTemplate argument is
// overridden by the parent's own flag, so a tree is either all template or all live.
GameObject* Scene::makeObject(std::string name, GameObject* parent, bool asTemplate) {
  if (parent && &parent->scene() != this) {
    return nullptr;
  }
  if (parent) {
    asTemplate = parent->isTemplate();
  }
  std::unique_ptr<GameObject> object(new GameObject(*this, nextObjectId++, std::move(name)));
  object->template_ = asTemplate;
  GameObject* raw = object.get();
  byId_.emplace(raw->id(), raw);
  adopt(std::move(object), parent);
  return raw;
}

GameObject* Scene::createObject(std::string name, GameObject* parent) {
  return makeObject(std::move(name), parent, false);
}

GameObject* Scene::createTemplate(std::string name, GameObject* parent) {
  return makeObject(std::move(name), parent, true);
}

// Hands ownership to exactly one list. Appending keeps siblings in creation order, which is also
// the order of searches and updates.
void Scene::adopt(std::unique_ptr<GameObject> object, GameObject* parent) {
  object->parent_ = parent;
  if (parent) {
    parent->children_.push_back(std::move(object));
  } else if (object->isTemplate()) {
    templates_.push_back(std::move(object));
  } else {
    roots_.push_back(std::move(object));
  }
}

// Takes the object out of its owning list without freeing it. The object must be in the list that
// its parent_ and template flag select, since the search result is used directly.
std::unique_ptr<GameObject> Scene::detach(GameObject& object) {
  auto& list = object.parent_ ? object.parent_->children_ : (object.isTemplate() ? templates_ : roots_);
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &object; });
  std::unique_ptr<GameObject> owned = std::move(*it);
  list.erase(it);
  object.parent_ = nullptr;
  return owned;
}

// The destroyed_ flag takes effect at once and makes repeated calls harmless: an object is queued
// once. The memory stays until the end of the frame.
void Scene::destroy(GameObject* object) {
  if (!object || &object->scene() != this || object->destroyed_) {
    return;
  }
  object->destroyed_ = true;
  pendingDestroy_.push_back(object->id());
}

// The object is not marked yet, so it runs normally until due. A 2 second delay asked for at game
// time 10 falls due at 12.
void Scene::destroy(GameObject* object, float delaySeconds) {
  if (!object || &object->scene() != this) {
    return;
  }
  // Written as a negation so that NaN, like zero and negative delays, means destroy now.
  if (!(delaySeconds > 0.0f)) {
    destroy(object);
    return;
  }
  delayedDestroy_.push_back(
      {object->id(), engine_.time().timeAsDouble() + static_cast<double>(delaySeconds)});
}

// Copies the subtree under fresh ids and registers each copy in byId_. The top copy only gets its
// parent_ pointer here; putting it in an owning list is left to the caller. The destroyed_ flag is
// not carried over.
std::unique_ptr<GameObject> Scene::copyTree(const GameObject& original, GameObject* parent, bool asTemplate) {
  std::unique_ptr<GameObject> copy(new GameObject(*this, nextObjectId++, original.name()));
  copy->template_ = asTemplate;
  copy->parent_ = parent;
  copy->tag_ = original.tag_;
  copy->activeSelf_ = original.activeSelf_;
  copy->localPosition_ = original.localPosition_;
  copy->localRotation_ = original.localRotation_;
  copy->localScale_ = original.localScale_;
  byId_.emplace(copy->id(), copy.get());
  for (const auto& c : original.components_) {
    std::unique_ptr<Component> cloned = c->clone();
    // A component that cannot be cloned is logged and left out; the rest of the object is still
    // copied.
    if (!cloned) {
      logLine("instantiate: " + original.path() + " has a " + c->typeName() + " that cannot be copied");
      continue;
    }
    cloned->enabled_ = c->enabled_;
    copy->attach(std::move(cloned));
  }
  for (const auto& ch : original.children_) {
    copy->children_.push_back(copyTree(*ch, copy.get(), asTemplate));
  }
  return copy;
}

// The pose is applied after the copy has been adopted, so its parent is already in place at that
// moment.
GameObject* Scene::instantiate(const GameObject& original, Vec3 position, Quat rotation, GameObject* parent) {
  GameObject* copy = instantiate(original, parent);
  if (copy) {
    copy->setPositionAndRotation(position, rotation);
  }
  return copy;
}

GameObject* Scene::instantiate(const GameObject& original, GameObject* parent) {
  // The copy is always live, so a template parent is refused: it would mix live and template
  // objects in one tree.
  if (parent && (&parent->scene() != this || parent->isTemplate())) {
    return nullptr;
  }
  // The tree is copied completely before it is adopted, so parent may be the original or one of
  // its descendants without the copy copying itself.
  std::unique_ptr<GameObject> copy = copyTree(original, nullptr, false);
  GameObject* raw = copy.get();
  adopt(std::move(copy), parent);
  return raw;
}

// Searches live trees only, including inactive objects and those marked destroyed but not yet
// freed.
GameObject* Scene::find(std::string_view name) const {
  return const_cast<GameObject*>(findIn(roots_, name));
}

GameObject* Scene::findTemplate(std::string_view name) const {
  return const_cast<GameObject*>(findIn(templates_, name));
}

// For "Panel/2/Label", find looks for "Panel" at any depth, then child 2 is taken by index, then
// its child "Label" by name. The first segment is always a name, even if it is all digits. Any
// failed step ends the loop with null.
GameObject* Scene::findPath(std::string_view path) const {
  if (path.empty()) {
    return nullptr;
  }
  std::size_t slash = path.find('/');
  GameObject* current = find(path.substr(0, slash));
  while (current && slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
    slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (allDigits(segment)) {
      std::size_t index = 0;
      const auto [ptr, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
      // A number too large for size_t sets ec, so the path fails instead of using a wrong index.
      current =
          (ec == std::errc{} && ptr == segment.data() + segment.size()) ? current->child(index) : nullptr;
    } else {
      current = current->findChild(segment);
    }
  }
  return current;
}

GameObject* Scene::findWithTag(std::string_view tag) const {
  return const_cast<GameObject*>(firstWhere(roots_, [tag](const GameObject& o) { return o.tag() == tag; }));
}

std::vector<GameObject*> Scene::findAllWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  auto pred = [&](const GameObject& o) { return o.tag() == tag; };
  collectIf(roots_, pred, out);
  return out;
}

GameObject* Scene::findById(std::uint64_t id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

void Scene::forEachObject(const std::function<void(GameObject&)>& fn) const {
  visit(roots_, fn);
}

namespace {

// A behaviour collected at the start of a phase may since have been switched off by another one.
bool stillRuns(const Behaviour& b) {
  return b.enabled() && !b.gameObject().isDestroyed() && b.gameObject().activeInHierarchy();
}

}  // namespace

void Scene::stepPhysics(float dt) {
  // The behaviours are gathered once, at the frame's first step: nothing is freed before the end
  // of the frame, and one switched off by a collision is skipped by stillRuns.
  bool gathered = false;
  physics_->step(dt, [this, &gathered] {
    if (!gathered) {
      frameBehaviours_.clear();
      frameAnimators_.clear();
      for (std::size_t i = 0; i < roots_.size(); ++i) {
        collectActive(*roots_[i]);
      }
      // The list is moved to its own vector because the other phases clear and refill
      // frameBehaviours_. Swapping also keeps both allocations for reuse.
      fixedBehaviours_.swap(frameBehaviours_);
      gathered = true;
    }
    for (Behaviour* b : fixedBehaviours_) {
      // start must come before the first fixedUpdate, so behaviours that runPendingStarts has not
      // reached yet are left out.
      if (!b->started_ || !stillRuns(*b)) {
        continue;
      }
      try {
        b->fixedUpdate();
      } catch (const std::exception& e) {
        logLine(std::string("exception in ") + b->typeName() + ".fixedUpdate on " + b->gameObject().path() +
                ": " + e.what());
      }
    }
  });
}

// Stopping at an inactive or destroyed object drops its whole subtree, so testing activeSelf_ on
// the way down is enough. Parents are listed before children, and components in their order on the
// object.
void Scene::collectActive(GameObject& object) {
  if (!object.activeSelf_ || object.destroyed_) {
    return;
  }
  for (const auto& c : object.components_) {
    if (!c->enabled_) {
      continue;
    }
    // kind_ tells which subclass this is, which is what makes the static_cast below valid.
    if (c->kind_ == Component::Kind::behaviour) {
      frameBehaviours_.push_back(static_cast<Behaviour*>(c.get()));
    } else if (c->kind_ == Component::Kind::animator) {
      frameAnimators_.push_back(static_cast<Animator*>(c.get()));
    }
  }
  // Index loop: the children vector is not changed here, but keep it cheap and obvious.
  for (std::size_t i = 0; i < object.children_.size(); ++i) {
    collectActive(*object.children_[i]);
  }
}

// Gathers this frame's lists, which runStartsAndUpdates goes on to use, and runs every pending
// start before any update.
void Scene::runPendingStarts() {
  frameBehaviours_.clear();
  frameAnimators_.clear();
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    collectActive(*roots_[i]);
  }
  for (Behaviour* b : frameBehaviours_) {
    if (b->started_ || !stillRuns(*b)) {
      continue;
    }
    // Set before the call, so a start that throws is not repeated every frame; the behaviour still
    // gets its updates.
    b->started_ = true;
    try {
      b->start();
    } catch (const std::exception& e) {
      logLine(std::string("exception in ") + b->typeName() + ".start on " + b->gameObject().path() + ": " +
              e.what());
    }
  }
}

void Scene::runStartsAndUpdates() {
  // Objects created from here on are not in this frame's lists: they start next frame.
  runPendingStarts();
  for (Behaviour* b : frameBehaviours_) {
    // A behaviour switched off before its start and switched on again by another's update is still
    // unstarted here, and waits for the next frame.
    if (!b->started_ || !stillRuns(*b)) {
      continue;
    }
    try {
      b->update();
    } catch (const std::exception& e) {
      logLine(std::string("exception in ") + b->typeName() + ".update on " + b->gameObject().path() + ": " +
              e.what());
    }
  }
  // Animators advance after all updates, so they work with what the behaviours set this frame.
  const float dt = engine_.time().deltaTime();
  for (Animator* a : frameAnimators_) {
    if (a->enabled() && !a->gameObject().isDestroyed() && a->gameObject().activeInHierarchy()) {
      a->advance(dt);
    }
  }
}

// The routine has already run to its first co_await. One that finished without waiting needs no
// entry, and its own destructor frees the frame.
void Scene::addCoroutine(Behaviour& owner, Routine routine) {
  if (routine.done()) {
    return;
  }
  // release makes coroutines_ responsible for destroying the frame. The two zeros are placeholders
  // that scheduleCoroutine fills in.
  PendingCoroutine entry{routine.release(), &owner, owner.gameObject().id(), 0.0, 0};
  if (scheduleCoroutine(entry)) {
    coroutines_.push_back(entry);
  }
}

// Reads the wait the coroutine just suspended on. Answers false when it finished (handle destroyed).
bool Scene::scheduleCoroutine(PendingCoroutine& entry) {
  auto& promise = entry.handle.promise();
  if (entry.handle.done()) {
    // The promise lives inside the coroutine frame, so the error has to be reported before
    // destroy.
    if (promise.error) {
      const GameObject* o = findById(entry.ownerObject);
      logLine("exception in coroutine on " + (o ? o->path() : std::string("a freed object")) + ": " +
              describe(promise.error));
    }
    entry.handle.destroy();
    entry.handle = {};
    return false;
  }
  const double now = engine_.time().timeAsDouble();
  // This makes even a zero wait skip the current frame: started in frame 10 at time 4.0, it gets
  // resumeAt 4.0 but cannot resume before frame 11.
  entry.notBeforeFrame = engine_.time().frameCount() + 1;
  entry.resumeAt = promise.wait == Routine::promise_type::Wait::Seconds
                       ? now + static_cast<double>(promise.waitSeconds)
                       : now;
  promise.wait = Routine::promise_type::Wait::None;
  return true;
}

void Scene::stopCoroutines(const Behaviour& owner) {
  // Only forget the owner here: the coroutine calling this may be the one running right now, so
  // its frame is destroyed later by runCoroutines' sweep or the scene's teardown.
  for (auto& c : coroutines_) {
    if (c.owner == &owner) {
      c.owner = nullptr;
    }
  }
}

void Scene::runCoroutines() {
  const double now = engine_.time().timeAsDouble();
  const std::uint64_t frame = engine_.time().frameCount();
  const std::size_t count = coroutines_.size();  // ones started while resuming wait for next frame
  for (std::size_t i = 0; i < count; ++i) {
    // A copy, because a coroutine that starts another one can make the vector reallocate during
    // resume.
    PendingCoroutine entry = coroutines_[i];
    if (!entry.owner || !entry.handle) {
      continue;
    }
    // With resumeAt 5.0 and now 4.9999995, adding the tolerance passes 5.0, so the wait ends in
    // this frame.
    if (frame < entry.notBeforeFrame || now + kTimeTolerance < entry.resumeAt) {
      continue;
    }
    const GameObject& owner = entry.owner->gameObject();
    // The entry is kept and its due time is not moved: a wait that runs out while the object is
    // inactive resumes in the first coroutine step after it is active again. Only the object's
    // state counts here, not the behaviour's enabled flag.
    if (owner.isDestroyed() || !owner.activeInHierarchy()) {
      continue;
    }
    entry.handle.resume();
    // The vector may have grown while the coroutine ran; write back by index.
    if (!coroutines_[i].owner) {
      // Stopped itself while running: drop it once it is suspended again.
      coroutines_[i].handle = entry.handle;
      continue;
    }
    if (!scheduleCoroutine(entry)) {
      entry.owner = nullptr;
    }
    coroutines_[i] = entry;
  }
  // Sweep finished and stopped ones.
  auto dead = std::remove_if(coroutines_.begin(), coroutines_.end(), [](PendingCoroutine& c) {
    // A stopped coroutine has lost its owner but still holds a frame to destroy. A finished one
    // was destroyed by scheduleCoroutine and its handle is empty.
    if (c.owner && c.handle) {
      return false;
    }
    if (c.handle) {
      c.handle.destroy();
    }
    return true;
  });
  coroutines_.erase(dead, coroutines_.end());
}

// Prepares a subtree for freeing but frees nothing. Each onDetach runs while its object and
// descendants still exist, and erasing the ids makes findById return null for the whole subtree.
void Scene::releaseTree(GameObject& object) {
  for (auto& c : object.components_) {
    c->onDetach();
    if (c->kind_ == Component::Kind::behaviour) {
      stopCoroutines(*static_cast<Behaviour*>(c.get()));
    }
  }
  for (auto& ch : object.children_) {
    releaseTree(*ch);
  }
  byId_.erase(object.id());
}

// Released before detaching, so the object is still linked to its parent while the onDetach calls
// run.
void Scene::freeObject(GameObject& object) {
  releaseTree(object);
  std::unique_ptr<GameObject> owned = detach(object);
  owned.reset();
}

void Scene::runEndOfFrameDestruction() {
  const double now = engine_.time().timeAsDouble();
  if (!delayedDestroy_.empty()) {
    // Entries not yet due move to the front and the due ones to the back, both in the order they
    // were requested.
    auto due = std::stable_partition(delayedDestroy_.begin(), delayedDestroy_.end(),
                                     [&](const DelayedDestroy& d) { return now + kTimeTolerance < d.due; });
    for (auto it = due; it != delayedDestroy_.end(); ++it) {
      // The object may have been freed in the meantime; findById then gives null, which destroy
      // ignores.
      destroy(findById(it->object));
    }
    delayedDestroy_.erase(due, delayedDestroy_.end());
  }
  if (pendingDestroy_.empty()) {
    return;
  }
  // Swapping leaves pendingDestroy_ empty, so a destroy called while objects are being freed is
  // queued for the next run instead of changing the list this loop walks.
  scratchIds_.swap(pendingDestroy_);
  for (std::uint64_t id : scratchIds_) {
    // An ancestor freed earlier in this loop took its descendants with it.
    if (GameObject* o = findById(id)) {
      freeObject(*o);
    }
  }
  scratchIds_.clear();
  // Stopped coroutines of freed behaviours must not outlive this point with a dangling owner.
  auto dead = std::remove_if(coroutines_.begin(), coroutines_.end(), [](PendingCoroutine& c) {
    if (c.owner) {
      return false;
    }
    if (c.handle) {
      c.handle.destroy();
    }
    return true;
  });
  coroutines_.erase(dead, coroutines_.end());
}

void Scene::broadcastPause(bool paused) {
  broadcast("onApplicationPause", [paused](Behaviour& b) { b.onApplicationPause(paused); });
}

void Scene::broadcastQuit() {
  broadcast("onApplicationQuit", [](Behaviour& b) { b.onApplicationQuit(); });
}

// hook only names the call in the log. A behaviour whose start has not run yet is called too, as
// long as it is enabled and active.
void Scene::broadcast(const char* hook, const std::function<void(Behaviour&)>& call) {
  frameBehaviours_.clear();
  frameAnimators_.clear();
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    collectActive(*roots_[i]);
  }
  // A copy: a hook may create or destroy objects.
  std::vector<Behaviour*> list = frameBehaviours_;
  for (Behaviour* b : list) {
    if (!stillRuns(*b)) {
      continue;
    }
    try {
      call(*b);
    } catch (const std::exception& e) {
      logLine(std::string("exception in ") + b->typeName() + "." + hook + ": " + e.what());
    }
  }
}

void Scene::deliverCollision(GameObject& target, const Collision& collision) {
  // Index loop: a handler may add components to its own object.
  for (std::size_t i = 0; i < target.components_.size(); ++i) {
    // The component is held by a unique_ptr, so this pointer stays valid if the vector grows
    // during the handler. Components added that way are reached later in this same loop.
    Component* c = target.components_[i].get();
    if (c->kind_ != Component::Kind::behaviour || !c->enabled()) {
      continue;
    }
    auto* b = static_cast<Behaviour*>(c);
    try {
      b->onCollisionBegin(collision);
    } catch (const std::exception& e) {
      logLine(std::string("exception in ") + b->typeName() + ".onCollisionBegin on " + target.path() + ": " +
              e.what());
    }
  }
}

void Scene::logLine(std::string text) const {
  engine_.log().line(std::move(text));
}

}  // namespace engine
