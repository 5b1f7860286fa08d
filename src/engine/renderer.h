#pragma once
// What an object looks like, as data for the front end: a Shape description and the renderer's
// own Material instance (copies made by instantiate get their own, so recolouring one candy piece
// never recolours another). No drawing code lives in the engine.
//
// World objects (no RectTransform) are drawn through the main camera at their world position,
// rotation and scale; `size` / `radius` are in world units before the object's scale.
// UI objects (with a RectTransform) fill their canvas rectangle; `size` is unused there and
// `cornerRadius` is in canvas units.

#include <memory>
#include <string>

#include "engine/component.h"
#include "engine/math_types.h"

namespace engine {

enum class ShapeKind {
  // UI
  Panel,       // full-screen or large background
  Card,        // rounded, shaded card (overlays, rows)
  ButtonFace,  // the face of a button; its look follows the Button's flags
  Label,       // background plate of a text label
  Bar,         // slider track
  Icon,        // small symbol named by Shape::icon ("coin", "gem", "candy", "energy", "lock", ...)
  Cover,       // translucent lock cover over a row
  Callout,     // tutorial hint bubble
  Spinner,     // loading indicator that turns with time
  Tick,        // check mark
  Vehicle,     // a delivery vehicle (UI picture; Shape::variant picks the level's model)
  // World
  Sphere,      // ball
  Pumpkin,     // ribbed pumpkin with a stem
  Box,         // generic cuboid (walls, frames)
  ChestCube,   // falling chest cube
  CandyPiece,  // one piece of a candy burst
  Ground,      // the floor of the play field
  ChestBody,   // the 3D chest's body
  ChestLid,    // the 3D chest's lid (rotated by the animator)
};

struct Shape {
  ShapeKind kind = ShapeKind::Box;
  Vec3 size = Vec3::one();              // world units, full extents (boxes, chest, ground, pieces)
  float radius = 0.5f;                  // world units (spheres, pumpkins)
  float cornerRadius = 0.0f;            // rounding (canvas units on UI, world units on boxes)
  std::string icon;                     // for Icon, or a decoration name
  int variant = 0;                      // model choice within a kind (vehicle level, chest type...)
  Color secondary = Color(1, 1, 1, 1);  // outline / accent colour

  // Shorthands that set only what matters for the kind. (Brace-initialising a Shape with some
  // fields left out trips -Wmissing-field-initializers; use these or assign fields.)
  static Shape of(ShapeKind k) {
    Shape s;
    s.kind = k;
    return s;
  }
  static Shape box(ShapeKind k, Vec3 size) {
    Shape s = of(k);
    s.size = size;
    return s;
  }
  static Shape round(ShapeKind k, float radius) {
    Shape s = of(k);
    s.radius = radius;
    return s;
  }
  static Shape rounded(ShapeKind k, float cornerRadius) {
    Shape s = of(k);
    s.cornerRadius = cornerRadius;
    return s;
  }
};

struct Material {
  Color color = Color::white();
};

class Renderer : public Component {
 public:
  Renderer() = default;
  explicit Renderer(Shape s, Color color = Color::white()) : shape(std::move(s)) { material_.color = color; }
  explicit Renderer(ShapeKind kind, Color color = Color::white()) : Renderer(Shape::of(kind), color) {}

  Shape shape;

  // This renderer's own material instance.
  Material& material() { return material_; }
  const Material& material() const { return material_; }

  std::unique_ptr<Component> clone() const override { return std::make_unique<Renderer>(*this); }
  const char* typeName() const override { return "Renderer"; }

 private:
  Material material_;
};

}  // namespace engine
