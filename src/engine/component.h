#pragma once
// Base of everything attached to a GameObject. The object owns its components; a component never
// outlives its object and never moves to another one.

#include <memory>

namespace engine {

class GameObject;
class Scene;

class Component {
 public:
  virtual ~Component() = default;
  Component& operator=(const Component&) = delete;

  GameObject& gameObject() const { return *owner_; }
  // False only for a component not yet added to an object (e.g. built by Collider::box()).
  bool attached() const { return owner_ != nullptr; }
  Scene& scene() const;

  // The component's own switch. A disabled behaviour gets no start/update/collision calls; a
  // disabled collider leaves the physics world; a disabled renderer or text is not drawn; a
  // disabled button cannot be pressed (Button keeps this apart from its interactable flag).
  bool enabled() const { return enabled_; }
  void setEnabled(bool on);

  // A copy for Scene::instantiate, not yet attached. nullptr means "cannot be copied": the copy
  // then lacks this component and the scene logs a line naming it. Engine components all copy;
  // behaviours derive from CloneableBehaviour<T> (behaviour.h) to get this for free.
  virtual std::unique_ptr<Component> clone() const { return nullptr; }

  // A short type name for logs and dumps.
  virtual const char* typeName() const { return "Component"; }

 protected:
  // What the scene's frame loop asks of every component every frame: the answer is kept here
  // rather than found with a cast each time.
  enum class Kind : unsigned char { plain, behaviour, animator };

  Component() = default;
  explicit Component(Kind kind) : kind_(kind) {}
  // Copies settings only; the copy belongs to no object until attached.
  Component(const Component& other) : enabled_(other.enabled_), kind_(other.kind_) {}

  // Called once, right after the component is attached to its object.
  virtual void onAttach() {}
  // Called when the component's object leaves the live scene (freed at end of frame or with its
  // scene); the object is still intact at this point.
  virtual void onDetach() {}
  virtual void onEnabledChanged() {}

 private:
  friend class GameObject;
  friend class Scene;
  GameObject* owner_ = nullptr;
  bool enabled_ = true;
  Kind kind_ = Kind::plain;
};

}  // namespace engine
