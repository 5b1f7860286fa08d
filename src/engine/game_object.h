#pragma once
// A node of the scene tree: name, tag, own active flag, ordered children, a transform and
// components. The scene owns every object (roots own their children, objects own their
// components); game code holds plain pointers, which stay valid until the end of the frame in which
// the object is destroyed.
//
// Transform: local position, rotation and scale relative to the parent; world values are computed
// on demand from the parent chain (nothing is cached, so there is nothing to go stale). For
// objects with a RectTransform the UI layout uses the RectTransform instead of localPosition
// (see rect_transform.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/math_types.h"

namespace engine {

class Scene;

class GameObject {
 public:
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  // Unique within the process, never reused; Scene::findById answers nullptr once it is freed.
  std::uint64_t id() const { return id_; }
  Scene& scene() const { return *scene_; }

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  bool compareTag(std::string_view tag) const { return tag_ == tag; }

  // Own flag versus inherited state: an object is active in the hierarchy only if it and every
  // ancestor are active (and it is not a template).
  bool activeSelf() const { return activeSelf_; }
  void setActive(bool active);
  bool activeInHierarchy() const;

  // Destroy has been requested (it is freed at the end of the frame, or after its delay).
  bool isDestroyed() const { return destroyed_; }
  // Part of a template tree made with Scene::createTemplate: never updated, drawn or simulated.
  bool isTemplate() const { return template_; }

  // Hierarchy. child(i) answers nullptr for an index out of range.
  GameObject* parent() const { return parent_; }
  std::size_t childCount() const { return children_.size(); }
  GameObject* child(std::size_t index) const;
  // First direct child with this name, or nullptr.
  GameObject* findChild(std::string_view name) const;
  // Index among the parent's children (or among the scene's roots).
  std::size_t siblingIndex() const;
  // Moves this object under newParent (nullptr: to the scene's roots), as its last child.
  // keepWorldPosition keeps the world position, rotation and (approximately, under rotated
  // non-uniform parents) scale; otherwise the local values are kept. Refused (false) if newParent
  // is this object, one of its descendants, belongs to another scene, or is a template while this
  // object is live (or the reverse).
  bool setParent(GameObject* newParent, bool keepWorldPosition = true);
  bool isChildOf(const GameObject& ancestor) const;
  // Names from the root down, joined with '/': "GamePanel/TopBar/CoinText".
  std::string path() const;

  // Local transform.
  Vec3 localPosition() const { return localPosition_; }
  void setLocalPosition(Vec3 p) { localPosition_ = p; }
  Quat localRotation() const { return localRotation_; }
  void setLocalRotation(Quat q) { localRotation_ = q.normalized(); }
  Vec3 localScale() const { return localScale_; }
  void setLocalScale(Vec3 s) { localScale_ = s; }
  Vec3 localEulerAngles() const { return localRotation_.toEuler(); }
  void setLocalEulerAngles(Vec3 deg) { localRotation_ = Quat::fromEuler(deg); }

  // World transform.
  Vec3 position() const;
  void setPosition(Vec3 worldPosition);
  Quat rotation() const;
  void setRotation(Quat worldRotation);
  Vec3 eulerAngles() const { return rotation().toEuler(); }
  void setEulerAngles(Vec3 deg) { setRotation(Quat::fromEuler(deg)); }
  void setPositionAndRotation(Vec3 worldPosition, Quat worldRotation);
  // Product of the scales up the chain (ignores the skew rotated parents would give).
  Vec3 lossyScale() const;
  Vec3 transformPoint(Vec3 local) const;
  Vec3 inverseTransformPoint(Vec3 world) const;
  Vec3 forward() const { return rotation() * Vec3{0, 0, 1}; }
  Vec3 up() const { return rotation() * Vec3{0, 1, 0}; }
  Vec3 right() const { return rotation() * Vec3{1, 0, 0}; }

  // Components. addComponent constructs T with args and attaches it; getComponent answers the
  // first component of type T (or derived from it), or nullptr.
  template <class T, class... Args>
  T& addComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "T must derive from engine::Component");
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *owned;
    attach(std::move(owned));
    return ref;
  }
  template <class T>
  T* getComponent() const {
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) {
        return t;
      }
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) {
        out.push_back(t);
      }
    }
    return out;
  }
  // Depth-first through this object and its descendants, active or not.
  template <class T>
  T* getComponentInChildren() const {
    if (T* t = getComponent<T>()) {
      return t;
    }
    for (const auto& ch : children_) {
      if (T* t = ch->getComponentInChildren<T>()) {
        return t;
      }
    }
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }

 private:
  friend class Scene;
  GameObject(Scene& scene, std::uint64_t id, std::string name);
  void attach(std::unique_ptr<Component> component);
  void markTemplate(bool on);

  Scene* scene_;
  std::uint64_t id_;
  std::string name_;
  std::string tag_ = "Untagged";
  bool activeSelf_ = true;
  bool destroyed_ = false;
  bool template_ = false;
  GameObject* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vec3 localPosition_;
  Quat localRotation_;
  Vec3 localScale_ = Vec3::one();
};

}  // namespace engine
