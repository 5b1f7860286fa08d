/*
 * Every change of value or range ends in setValue, which keeps value_ within min_ and max_; the
 * fraction and unit count are derived from it on demand.
 */
#include "engine/slider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/game_object.h"
#include "engine/scene.h"
#include "engine/text.h"

namespace engine {

Slider::Slider(float minValue, float maxValue, float value) {
  // The range must come first: with (0, 10, 7), setValue would otherwise clamp 7 to the default
  // maximum of 1.
  setRange(minValue, maxValue);
  setValue(value);
}

void Slider::setValue(float v) {
  // NaN is tested separately because std::clamp would let it through.
  value_ = std::isnan(v) ? min_ : std::clamp(v, min_, max_);
}

void Slider::setRange(float minValue, float maxValue) {
  if (minValue > maxValue) {
    std::swap(minValue, maxValue);
  }
  min_ = minValue;
  max_ = maxValue;
  setValue(value_);
}

float Slider::normalizedValue() const {
  return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.0f;
}

int Slider::unitsShown() const {
  if (units <= 0) {
    return 0;
  }
  // For example, 6.6 in 0..10 with 10 units gives 0.66 x 10 = 6.6, shown as 7.
  return static_cast<int>(std::lround(normalizedValue() * static_cast<float>(units)));
}

void Slider::setCountdown(const Text& text) {
  countdown_ = text.attached() ? text.gameObject().id() : 0;
}

const Text* Slider::countdown() const {
  if (countdown_ == 0 || !attached()) {
    return nullptr;
  }
  const GameObject* object = scene().findById(countdown_);
  return object != nullptr ? object->getComponent<Text>() : nullptr;
}

}  // namespace engine
