#pragma once
// Small steps on scene references that every controller takes. Any reference may be missing
// (null), as a scene built without that part leaves it; then the step does nothing.

#include <cstddef>
#include <string>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/button.h"
#include "engine/game_object.h"
#include "engine/text.h"

namespace game::ui {

inline void setText(engine::Text* label, const std::string& text) {
  if (label != nullptr) {
    label->text = text;
  }
}
inline void setActive(engine::GameObject* object, bool on) {
  if (object != nullptr) {
    object->setActive(on);
  }
}
inline void playSound(engine::Sound* sound) {
  if (sound != nullptr) {
    sound->play();
  }
}
inline void playAnimation(engine::GameObject* object, const char* state) {
  if (object == nullptr) {
    return;
  }
  if (auto* animator = object->getComponent<engine::Animator>()) {
    animator->play(state);
  }
}
inline void setButtonEnabled(engine::GameObject* object, bool enabled) {
  if (object == nullptr) {
    return;
  }
  if (auto* button = object->getComponent<engine::Button>()) {
    button->setEnabled(enabled);
  }
}
// The label on `object` itself.
inline engine::Text* labelOf(engine::GameObject* object) {
  return object != nullptr ? object->getComponent<engine::Text>() : nullptr;
}
// The label on child(first)->child(second) of `holder`, as panels address their texts.
inline engine::Text* nestedLabel(engine::GameObject* holder, std::size_t first, std::size_t second) {
  if (holder == nullptr || first >= holder->childCount()) {
    return nullptr;
  }
  engine::GameObject* group = holder->child(first);
  if (second >= group->childCount()) {
    return nullptr;
  }
  return group->child(second)->getComponent<engine::Text>();
}

}  // namespace game::ui
