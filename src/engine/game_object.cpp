/*
 * Keeps a tree of objects and works out their world state on demand by walking the parent_ links.
 * World position, rotation and scale are folded from the object up to its root, while the world
 * setters turn their values into local ones through the parent. A change of parent passes
 * ownership through the scene, which holds the list of roots.
 */
#include "engine/game_object.h"

#include <algorithm>
#include <cmath>

#include "engine/scene.h"

namespace engine {
namespace {

// An axis scaled to zero cannot be inverted, so it yields 0 instead of an infinity or NaN that
// would spread into local values.
float safeDivide(float a, float b) {
  return b == 0.0f ? 0.0f : a / b;
}
Vec3 safeDivide(Vec3 a, Vec3 b) {
  return {safeDivide(a.x, b.x), safeDivide(a.y, b.y), safeDivide(a.z, b.z)};
}

}  // namespace

Scene& Component::scene() const {
  return owner_->scene();
}

void Component::setEnabled(bool on) {
  if (enabled_ == on) {
    return;
  }
  enabled_ = on;
  if (owner_) {
    onEnabledChanged();
  }
}

GameObject::GameObject(Scene& scene, std::uint64_t id, std::string name)
    : scene_(&scene), id_(id), name_(std::move(name)) {}

GameObject::~GameObject() = default;

void GameObject::setActive(bool active) {
  activeSelf_ = active;
}

bool GameObject::activeInHierarchy() const {
  if (template_) {
    return false;
  }
  for (const GameObject* o = this; o; o = o->parent_) {
    if (!o->activeSelf_) {
      return false;
    }
  }
  return true;
}

GameObject* GameObject::child(std::size_t index) const {
  return index < children_.size() ? children_[index].get() : nullptr;
}

GameObject* GameObject::findChild(std::string_view name) const {
  for (const auto& c : children_) {
    if (c->name_ == name) {
      return c.get();
    }
  }
  return nullptr;
}

std::size_t GameObject::siblingIndex() const {
  const auto& list = parent_ ? parent_->children_ : (template_ ? scene_->templates_ : scene_->roots_);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == this) {
      return i;
    }
  }
  return 0;
}

bool GameObject::isChildOf(const GameObject& ancestor) const {
  for (const GameObject* o = parent_; o; o = o->parent_) {
    if (o == &ancestor) {
      return true;
    }
  }
  return false;
}

std::string GameObject::path() const {
  std::string out = name_;
  for (const GameObject* o = parent_; o; o = o->parent_) {
    out.insert(0, "/").insert(0, o->name_);
  }
  return out;
}

bool GameObject::setParent(GameObject* newParent, bool keepWorldPosition) {
  if (newParent == parent_) {
    return true;
  }
  if (newParent) {
    // Hanging an object under its own descendant would close a loop, and the walks along parent_
    // would never end.
    if (newParent == this || newParent->isChildOf(*this)) {
      return false;
    }
    if (newParent->scene_ != scene_ || newParent->template_ != template_) {
      return false;
    }
  }
  // World values are computed from the parent chain, so they must be read before detach() and
  // adopt() change it.
  const Vec3 worldPos = position();
  const Quat worldRot = rotation();
  const Vec3 worldScale = lossyScale();
  std::unique_ptr<GameObject> self = scene_->detach(*this);
  scene_->adopt(std::move(self), newParent);
  if (keepWorldPosition) {
    setPositionAndRotation(worldPos, worldRot);
    // World scale 6 under a parent of lossy scale 2 gives local scale 3.
    localScale_ = newParent ? safeDivide(worldScale, newParent->lossyScale()) : worldScale;
  }
  return true;
}

Vec3 GameObject::position() const {
  Vec3 p = localPosition_;
  for (const GameObject* o = parent_; o; o = o->parent_) {
    // Scale, then rotate, then translate: local x 1 under an unrotated parent at x 10 with scale 2
    // gives 10 + 1 * 2 = 12.
    p = o->localPosition_ + o->localRotation_ * p.scaled(o->localScale_);
  }
  return p;
}

Quat GameObject::rotation() const {
  Quat q = localRotation_;
  for (const GameObject* o = parent_; o; o = o->parent_) {
    q = o->localRotation_ * q;
  }
  return q;
}

Vec3 GameObject::lossyScale() const {
  Vec3 s = localScale_;
  for (const GameObject* o = parent_; o; o = o->parent_) {
    s = s.scaled(o->localScale_);
  }
  return s;
}

void GameObject::setPosition(Vec3 worldPosition) {
  localPosition_ = parent_ ? parent_->inverseTransformPoint(worldPosition) : worldPosition;
}

void GameObject::setRotation(Quat worldRotation) {
  // Parents multiply from the left in rotation(), so the inverse goes on the left too: world 120
  // degrees under a parent at 90 about the same axis leaves 30.
  localRotation_ =
      parent_ ? (parent_->rotation().inverse() * worldRotation).normalized() : worldRotation.normalized();
}

void GameObject::setPositionAndRotation(Vec3 worldPosition, Quat worldRotation) {
  setPosition(worldPosition);
  setRotation(worldRotation);
}

Vec3 GameObject::transformPoint(Vec3 local) const {
  Vec3 p = local;
  for (const GameObject* o = this; o; o = o->parent_) {
    p = o->localPosition_ + o->localRotation_ * p.scaled(o->localScale_);
  }
  return p;
}

// The recursion reaches the root first, then each level undoes transformPoint's steps in reverse
// order: world x 12 in an unrotated object at x 10 with scale 2 gives (12 - 10) / 2 = 1.
Vec3 GameObject::inverseTransformPoint(Vec3 world) const {
  const Vec3 inParent = parent_ ? parent_->inverseTransformPoint(world) : world;
  return safeDivide(localRotation_.inverse() * (inParent - localPosition_), localScale_);
}

// The owner is set before onAttach() runs because an override may call gameObject() or scene(), as
// Collider's does, and both dereference owner_.
void GameObject::attach(std::unique_ptr<Component> component) {
  component->owner_ = this;
  Component& ref = *component;
  components_.push_back(std::move(component));
  ref.onAttach();
}

void GameObject::markTemplate(bool on) {
  template_ = on;
  for (auto& c : children_) {
    c->markTemplate(on);
  }
}

}  // namespace engine
