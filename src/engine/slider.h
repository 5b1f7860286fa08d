#pragma once
// A horizontal bar showing value between min and max (the energy bar). Values outside the range
// are clamped, as a slider would; NaN is stored as min.

#include <cstdint>
#include <memory>

#include "engine/component.h"
#include "engine/math_types.h"

namespace engine {

class Text;

class Slider : public Component {
 public:
  Slider() = default;
  Slider(float minValue, float maxValue, float value);

  float value() const { return value_; }
  void setValue(float v);
  float minValue() const { return min_; }
  float maxValue() const { return max_; }
  // Sets the range (swapped if given reversed) and re-clamps the value.
  void setRange(float minValue, float maxValue);
  // (value - min) / (max - min), 0 for an empty range.
  float normalizedValue() const;

  Color fillColor = Color(0.35f, 0.8f, 0.3f);
  Color backgroundColor = Color(0.2f, 0.2f, 0.25f);

  // How many whole units the full range stands for (10 for energy), so the bar can read "7 / 10";
  // 0: the bar counts nothing.
  int units = 0;
  // The whole units the value stands for now: normalizedValue() x units, to the nearest unit.
  int unitsShown() const;

  // The text that says when the value next grows (the energy countdown), or none. Kept as its
  // object's id: a text destroyed first is simply gone.
  void setCountdown(const Text& text);
  const Text* countdown() const;

  std::unique_ptr<Component> clone() const override { return std::make_unique<Slider>(*this); }
  const char* typeName() const override { return "Slider"; }

 private:
  float min_ = 0.0f;
  float max_ = 1.0f;
  float value_ = 0.0f;
  std::uint64_t countdown_ = 0;  // object id of the countdown text; 0: none
};

}  // namespace engine
