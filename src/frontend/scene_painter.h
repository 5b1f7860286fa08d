#pragma once
// Draws one engine scene: the world objects through the scene's camera (far to near), then the UI
// in tree order on top. It reads only the engine's model (Renderer shapes and materials, Text,
// Button flags, Slider values, RectTransforms, the camera), so whatever the scene content builds
// is drawn without the front end knowing the game.

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/button.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/slider.h"
#include "frontend/draw_primitives.h"
#include "frontend/look_cache.h"
#include "frontend/text_cache.h"
#include "frontend/ui_layout.h"

namespace frontend {

// The four looks of a button.
enum class ButtonLook { Pressable, Pressed, Disabled, Locked };
// Locked wins over disabled: a locked level's controls read as locked even while disabled.
ButtonLook buttonLook(const engine::Button& button, bool pointerDownOnIt);

struct SceneView {
  std::uint64_t pressedObject = 0;  // id of the button the pointer is held on (0: none)
  double seconds = 0;               // animation clock for the spinner
};

class ScenePainter {
 public:
  // `softwareTarget`: the surface, when `renderer` is a software renderer drawing into one (the
  // look cache then blits onto it directly).
  ScenePainter(SDL_Renderer* renderer, TextCache& text, SDL_Surface* softwareTarget = nullptr);

  // Draws into the renderer's current output, which may be larger than the engine's screen
  // (high-DPI windows): everything is scaled from the camera's screen size.
  void draw(const engine::Scene& scene, const SceneView& view);

  // Off, every look is painted straight onto the frame each time (the pictures must not differ).
  void setLookCache(bool on) { cacheLooks_ = on; }
  const LookCache& looks() const { return looks_; }

 private:
  struct Frame {
    float outW = 0, outH = 0;  // output pixels
    float k = 1;               // output pixels per canvas unit
    float worldScale = 1;      // output pixels per engine screen pixel
    float screenH = 0;         // engine screen height in pixels
  };

  void drawWorld(const engine::Scene& scene);
  void drawWorldObject(const engine::Camera& camera, const engine::GameObject& object,
                       const engine::Renderer& renderer);
  void drawBox(const engine::Camera& camera, const engine::GameObject& object,
               const engine::Renderer& renderer);
  // Draws the look `paint` makes in the rectangle r (snapped to whole pixels) plus `margin`
  // pixels around it for shadows and tails, through the look cache when it is worth keeping.
  // `key` must hold everything the picture depends on besides its size, which is added here.
  void drawLook(LookKey& key, SDL_FRect r, int margin, const std::function<void(SDL_FRect)>& paint);
  void drawSphere(const engine::Camera& camera, const engine::GameObject& object,
                  const engine::Renderer& renderer);
  void drawPumpkin(const engine::Camera& camera, const engine::GameObject& object,
                   const engine::Renderer& renderer);
  void drawUi(const UiBox& box, const SceneView& view);
  void drawShapeUi(const engine::Renderer& renderer, SDL_FRect r, const engine::Button* button, bool pressed,
                   const SceneView& view);
  void paintShapeUi(const engine::Renderer& renderer, SDL_FRect r, const engine::Button* button,
                    std::optional<ButtonLook> look, int spinnerLead);
  // Makes `clip` (canvas units; none: the whole frame) the rectangle drawing is confined to.
  void useClip(const std::optional<engine::Rect>& clip);
  void drawButtonFace(SDL_FRect r, float corner, engine::Color color, ButtonLook look);
  void drawIcon(const std::string& icon, SDL_FRect r, engine::Color color);
  void drawLock(SDL_FRect r);
  void drawVehicle(SDL_FRect r, engine::Color color, int variant);
  void drawCallout(SDL_FRect r, float corner, engine::Color color, engine::Color outline, int variant);
  void drawSpinner(SDL_FRect r, engine::Color color, int lead);
  void drawSlider(SDL_FRect r, const engine::Slider& slider);

  // Engine screen pixel (origin bottom-left) to output pixel (origin top-left).
  SDL_FPoint toOutput(engine::Vec3 screen) const {
    return {screen.x * frame_.worldScale, (frame_.screenH - screen.y) * frame_.worldScale};
  }
  SDL_FRect toOutput(const engine::Rect& canvas) const {
    return {canvas.x * frame_.k, frame_.outH - (canvas.y + canvas.height) * frame_.k, canvas.width * frame_.k,
            canvas.height * frame_.k};
  }

  Primitives screen_;
  Primitives* pen_ = &screen_;  // the frame, or a look's own picture while it is painted
  TextCache& text_;
  LookCache looks_;
  bool cacheLooks_ = true;
  std::optional<engine::Rect> clip_;
  Frame frame_;
};

}  // namespace frontend
