/*
 * Builds UI objects in layers: each builder creates an object in the scene, gives it a rectangle,
 * then adds a look, a text or a click binding. The larger builders are made from the smaller ones,
 * so a button is a shape with a label and a bound Button component on the same object. Nothing is
 * cached: calling a builder twice with the same name requests two objects. The results are
 * pointers and references into the scene, which callers use to nest children, hide objects or fill
 * the controller's fields.
 */
#pragma once
// Small builders for the game scene's UI: cards, labels and buttons in the candy palette. Shared
// by the game_scene*.cpp files only.

#include <nlohmann/json.hpp>
#include <string>

#include "engine/button.h"
#include "engine/game_object.h"
#include "engine/math_types.h"
#include "engine/rect_transform.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/text.h"
#include "game/bindings.h"

namespace game::scene_widgets {

namespace palette {
inline const engine::Color kBackground{1.0f, 0.86f, 0.92f};
inline const engine::Color kCard{1.0f, 0.97f, 0.93f};
inline const engine::Color kRow{1.0f, 0.93f, 0.84f};
inline const engine::Color kInk{0.32f, 0.12f, 0.3f};
inline const engine::Color kPink{0.95f, 0.36f, 0.6f};
inline const engine::Color kMint{0.35f, 0.82f, 0.68f};
inline const engine::Color kLemon{1.0f, 0.8f, 0.26f};
inline const engine::Color kGrape{0.6f, 0.4f, 0.9f};
inline const engine::Color kSky{0.45f, 0.72f, 0.98f};
inline const engine::Color kWhite{1.0f, 1.0f, 1.0f};
// The fourth value is the alpha: this colour and kCover let what lies behind show through.
inline const engine::Color kDim{0.12f, 0.05f, 0.15f, 0.6f};
inline const engine::Color kCover{0.35f, 0.25f, 0.4f, 0.82f};
}  // namespace palette

// The name of the i-th of a set of objects: "Name[i]".
inline std::string indexed(const char* name, int i) {
  // For example, indexed("LevelStatsPages", 3) gives "LevelStatsPages[3]".
  return std::string(name) + "[" + std::to_string(i) + "]";
}

// Adds a new rectangle, so use it only on bare objects; shape, layer and textObject have already
// given theirs one. The returned reference allows further settings, such as pivot or scrolling.
inline engine::RectTransform& rect(engine::GameObject* object, engine::AnchorPreset preset,
                                   engine::Vec2 position, engine::Vec2 size) {
  return object->addComponent<engine::RectTransform>(preset, position, size);
}

// A UI object with a rectangle and a look.
inline engine::GameObject* shape(engine::Scene& scene, const std::string& name, engine::GameObject* parent,
                                 engine::AnchorPreset preset, engine::Vec2 position, engine::Vec2 size,
                                 engine::ShapeKind kind, engine::Color color, float cornerRadius = 0.0f) {
  engine::GameObject* object = scene.createObject(name, parent);
  rect(object, preset, position, size);
  engine::Shape look = engine::Shape::rounded(kind, cornerRadius);
  object->addComponent<engine::Renderer>(look, color);
  return object;
}

// A full-screen layer (rectangle stretched over its parent), optionally with a background.
inline engine::GameObject* layer(engine::Scene& scene, const std::string& name, engine::GameObject* parent) {
  engine::GameObject* object = scene.createObject(name, parent);
  object->addComponent<engine::RectTransform>().setAnchors(engine::AnchorPreset::StretchAll);
  // With stretched anchors the size is an offset from the parent's own size, so zero makes the
  // layer match it exactly.
  object->getComponent<engine::RectTransform>()->sizeDelta = engine::Vec2{0, 0};
  return object;
}

// Adds the text to an existing object, which lets a face and its caption share one rectangle.
inline engine::Text& label(engine::GameObject* object, const std::string& text, float fontSize,
                           engine::Color color = palette::kInk, bool bold = false,
                           engine::TextAlign alignment = engine::TextAlign::Center) {
  engine::Text& t = object->addComponent<engine::Text>(text, fontSize);
  t.color = color;
  t.bold = bold;
  t.alignment = alignment;
  return t;
}

// A text-only UI object.
inline engine::Text& textObject(engine::Scene& scene, const std::string& name, engine::GameObject* parent,
                                engine::AnchorPreset preset, engine::Vec2 position, engine::Vec2 size,
                                const std::string& text, float fontSize, engine::Color color = palette::kInk,
                                bool bold = false, engine::TextAlign alignment = engine::TextAlign::Center) {
  engine::GameObject* object = scene.createObject(name, parent);
  rect(object, preset, position, size);
  return label(object, text, fontSize, color, bold, alignment);
}

// A button face with a caption, bound to the registered operation `op` with `args`.
inline engine::Button& button(engine::Scene& scene, const std::string& name, engine::GameObject* parent,
                              engine::AnchorPreset preset, engine::Vec2 position, engine::Vec2 size,
                              const std::string& caption, engine::Color color, const std::string& op,
                              const nlohmann::json& args, const Bindings& ops, float fontSize = 44.0f) {
  // The corner radius follows the height: a button 130 units high gets 39.
  engine::GameObject* object =
      shape(scene, name, parent, preset, position, size, engine::ShapeKind::ButtonFace, color, size.y * 0.3f);
  // With an empty caption no Text component is added, so code that looks one up on such a button
  // must expect none.
  if (!caption.empty()) {
    label(object, caption, fontSize, palette::kWhite, true);
  }
  engine::Button& b = object->addComponent<engine::Button>();
  // The operation is chosen by its name as a string, so renaming one means changing both its
  // registration and the calls that pass it here.
  ops.bind(b, op, args);
  return b;
}

}  // namespace game::scene_widgets
