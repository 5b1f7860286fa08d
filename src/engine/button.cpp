/*
 * Runs one bound operation on a press and remembers, by object id, the slider that operation draws
 * on; pressable() does not look at that slider.
 */
#include "engine/button.h"

#include <exception>

#include "engine/game_object.h"
#include "engine/scene.h"
#include "engine/slider.h"

namespace engine {

void Button::bind(std::string op, nlohmann::json args, Action action) {
  op_ = std::move(op);
  // args_ is kept an array: a bare 3 becomes [3], while an array stays as it is.
  args_ = args.is_array() ? std::move(args) : nlohmann::json::array({std::move(args)});
  action_ = std::move(action);
}

void Button::unbind() {
  op_.clear();
  args_ = nlohmann::json::array();
  action_ = nullptr;
}

bool Button::pressable() const {
  return enabled() && interactable_ && action_ && !gameObject().isDestroyed() &&
         gameObject().activeInHierarchy();
}

bool Button::press() {
  if (!pressable()) {
    return false;
  }
  // A copy: the operation may rebind or destroy this very button.
  Action action = action_;
  try {
    action();
  } catch (const std::exception& e) {
    scene().logLine("exception in button " + gameObject().path() + " (" + op_ + "): " + e.what());
  }
  // Still true after a logged exception, because the press did take place.
  return true;
}

void Button::setNeeds(const Slider& slider) {
  // Attach the slider first: an unattached one stores 0, which means no need at all.
  needs_ = slider.attached() ? slider.gameObject().id() : 0;
}

const Slider* Button::needs() const {
  if (needs_ == 0 || !attached()) {
    return nullptr;
  }
  const GameObject* object = scene().findById(needs_);
  return object != nullptr ? object->getComponent<Slider>() : nullptr;
}

bool Button::wanting() const {
  const Slider* slider = needs();
  return slider != nullptr && slider->value() <= slider->minValue();
}

}  // namespace engine
