#include "engine/slider.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine {

Slider::Slider(float minValue, float maxValue, float value) {
  setRange(minValue, maxValue);
  setValue(value);
}

void Slider::setValue(float v) {
  value_ = std::isnan(v) ? min_ : std::clamp(v, min_, max_);
}

void Slider::setRange(float minValue, float maxValue) {
  if (minValue > maxValue) std::swap(minValue, maxValue);
  min_ = minValue;
  max_ = maxValue;
  setValue(value_);
}

float Slider::normalizedValue() const {
  return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.0f;
}

}  // namespace engine
