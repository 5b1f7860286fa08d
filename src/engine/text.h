#pragma once
// A text label. Drawn inside its object's RectTransform rectangle on the UI canvas (or, on an
// object without one, centred on the object's world position through the camera).

#include <memory>
#include <string>

#include "engine/component.h"
#include "engine/math_types.h"

namespace engine {

enum class TextAlign { Left, Center, Right };

class Text : public Component {
 public:
  Text() = default;
  explicit Text(std::string initial, float size = 48.0f) : text(std::move(initial)), fontSize(size) {}

  std::string text;
  float fontSize = 48.0f;  // canvas units (the canvas is 1080 wide)
  Color color = Color::black();
  TextAlign alignment = TextAlign::Center;
  bool bold = false;

  std::unique_ptr<Component> clone() const override { return std::make_unique<Text>(*this); }
  const char* typeName() const override { return "Text"; }
};

}  // namespace engine
