#pragma once
// How the driver describes scene objects and the camera.

#include <nlohmann/json.hpp>

#include "engine/camera.h"
#include "engine/game_object.h"

namespace app {

// active, activeInHierarchy, and where present text, enabled, interactable (buttons), value
// (sliders), anim (the animator's state last played).
nlohmann::ordered_json objectJson(const engine::GameObject& object);
nlohmann::ordered_json cameraJson(const engine::Camera& camera);

}  // namespace app
