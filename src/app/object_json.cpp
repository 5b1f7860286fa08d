/*
 * Describes a game object or the camera as JSON from its current state. An object's answer always
 * holds the two active flags; the other keys depend on which components are attached and on the
 * tag, so a reader must expect them to be missing. Keys keep the order in which they are assigned.
 */
#include "app/object_json.h"

#include "engine/animator.h"
#include "engine/button.h"
#include "engine/renderer.h"
#include "engine/slider.h"
#include "engine/text.h"

namespace app {
namespace {

nlohmann::ordered_json vec3(engine::Vec3 v) {
  return nlohmann::ordered_json::array({v.x, v.y, v.z});
}

}  // namespace

nlohmann::ordered_json objectJson(const engine::GameObject& object) {
  nlohmann::ordered_json out;
  out["active"] = object.activeSelf();
  out["activeInHierarchy"] = object.activeInHierarchy();
  if (const auto* text = object.getComponent<engine::Text>()) {
    out["text"] = text->text;
  }
  if (const auto* button = object.getComponent<engine::Button>()) {
    out["enabled"] = button->enabled();
    out["interactable"] = button->interactable();
  }
  if (const auto* slider = object.getComponent<engine::Slider>()) {
    out["value"] = slider->value();
  }
  if (const auto* animator = object.getComponent<engine::Animator>()) {
    out["anim"] = animator->currentState();
  }
  if (const auto* renderer = object.getComponent<engine::Renderer>()) {
    const engine::Color c = renderer->material().color;
    out["color"] = nlohmann::ordered_json::array({c.r, c.g, c.b, c.a});
  }
  // An empty tag and the placeholder "Untagged" both count as having no tag, so the key is left
  // out.
  if (!object.tag().empty() && object.tag() != "Untagged") {
    out["tag"] = object.tag();
  }
  return out;
}

nlohmann::ordered_json cameraJson(const engine::Camera& camera) {
  nlohmann::ordered_json out;
  out["position"] = vec3(camera.position);
  out["orthographic"] = camera.orthographic;
  out["orthographicSize"] = camera.orthographicSize;
  // Width comes first: a 540x960 screen gives [540,960].
  out["screen"] = nlohmann::ordered_json::array({camera.screenWidth(), camera.screenHeight()});
  return out;
}

}  // namespace app
