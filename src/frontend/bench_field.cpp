/*
 * Tops the scene up to a target load: one pass counts what is drawn already, then a loop adds only
 * the shortfall. Place, turn and shape all come from the loop index, with nothing random, so equal
 * starting scenes get equal loads.
 */
#include "frontend/bench_field.h"

#include "engine/camera.h"
#include "engine/rect_transform.h"
#include "engine/renderer.h"
#include "engine/scene.h"

namespace frontend {

int fillBenchField(engine::Scene& scene, int count, float screenWidth, float screenHeight) {
  int drawn = 0;
  scene.forEachObject([&](engine::GameObject& o) {
    if (o.activeInHierarchy() && o.getComponent<engine::Renderer>() &&
        !o.getComponent<engine::RectTransform>()) {
      ++drawn;
    }
  });
  const engine::Camera& camera = scene.camera();
  engine::GameObject* field = scene.createObject("BenchField");
  for (int i = 0; drawn < count; ++i, ++drawn) {
    engine::GameObject* o = scene.createObject("Falling", field);
    // The column steps with each object and the row with every tenth: i = 23 gives u = 0.35 and v
    // of about 0.163. From i = 150 the grid repeats, so later objects share earlier places.
    const float u = static_cast<float>(i % 10) / 10.0f + 0.05f;
    const float v = static_cast<float>(i / 10 % 15) / 15.0f + 0.03f;
    o->setPosition(camera.screenToWorld({u * screenWidth, v * screenHeight, 10}));
    o->setEulerAngles({0, static_cast<float>(i * 37 % 360), static_cast<float>(i * 53 % 360)});
    if (i % 7 == 0) {
      o->addComponent<engine::Renderer>(engine::Shape::box(engine::ShapeKind::ChestCube, {0.8f, 0.8f, 0.8f}));
    } else if (i % 3 == 0) {
      o->addComponent<engine::Renderer>(
          engine::Shape::box(engine::ShapeKind::CandyPiece, {0.25f, 0.25f, 0.25f}),
          engine::Color::fromHSV(static_cast<float>(i % 12) / 12.0f, 0.8f, 1.0f));
    } else {
      o->addComponent<engine::Renderer>(engine::Shape::round(engine::ShapeKind::Pumpkin, 0.45f));
    }
  }
  return drawn;
}

}  // namespace frontend
