#pragma once
// Draws one engine scene: the world objects through the scene's camera (far to near), then the UI
// in tree order on top. It reads only the engine's model (Renderer shapes and materials, Text,
// Button flags, Slider values, RectTransforms, the camera), so whatever the scene content builds
// is drawn without the front end knowing the game.
//
// This is the frame's flow; what each part looks like is drawn elsewhere (README.md): the world in
// world_shapes, a UI box's look in ui_looks (with icons, vehicle_art and callouts), an amount's
// changes in amount_effects, and the layout checks in layout_report.

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/button.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "frontend/amount_effects.h"
#include "frontend/callouts.h"
#include "frontend/feedback.h"
#include "frontend/layout_report.h"
#include "frontend/look_cache.h"
#include "frontend/paint_basics.h"
#include "frontend/paint_target.h"
#include "frontend/portrait_fit.h"
#include "frontend/text_cache.h"
#include "frontend/ui_boxes.h"
#include "frontend/ui_looks.h"

namespace frontend {

struct SceneView {
  std::uint64_t pressedObject = 0;  // id of the button the pointer is held on (0: none)
  double seconds = 0;               // animation clock for the spinner
  SafeInsets insets;                // output pixels the game's screen keeps clear of at each edge
};

class ScenePainter {
 public:
  // `softwareTarget`: the surface, when `renderer` is a software renderer drawing into one (the
  // look cache then blits onto it directly).
  ScenePainter(SDL_Renderer* renderer, TextCache& text, SDL_Surface* softwareTarget = nullptr);

  // Draws into the game's screen in the renderer's current output (gameArea), the rest filled
  // with the screen's backdrop. The area may have more pixels than the engine's screen
  // (high-DPI windows): everything is scaled from the camera's screen size.
  void draw(const engine::Scene& scene, const SceneView& view);

  // While set, every frame drawn adds what it notices about its layout to `report`.
  void setLayoutReport(LayoutReport* report) {
    report_ = report;
    target_.setReport(report);
  }

  // Off, every look is painted straight onto the frame each time (the pictures must not differ).
  void setLookCache(bool on) { target_.setCaching(on); }
  const LookCache& looks() const { return target_.looks(); }
  void setFillBudget(FillBudget* budget) { target_.setFillBudget(budget); }

 private:
  // The frame's steps, in order.
  PortraitArea fitFrame(const engine::Scene& scene, const SceneView& view, int outputW, int outputH);
  void paintBackdrop(const engine::Camera& camera, const PortraitArea& fit, int outputW, int outputH);
  void drawUi(const SceneView& view);

  // One UI box's steps, in order.
  void drawUiBox(std::size_t index, const SceneView& view);
  // Nothing of an element far outside the frame or its viewport can show (scrolled-away rows).
  bool outOfSight(const UiBox& box, SDL_FRect r) const;
  void drawBoxLook(std::size_t index, SDL_FRect r, const engine::Renderer& renderer,
                   const engine::Button* button, bool pressed, const SceneView& view);
  void drawFacelessButton(SDL_FRect r, const engine::Button& own, bool pressed);
  void drawSliderBox(std::size_t index, SDL_FRect r, const engine::Slider& slider);
  void drawBoxText(std::size_t index, SDL_FRect r, const engine::Text& t, const AmountWatch::Shown& amount,
                   const engine::Button* button, bool pressed);
  // A gain told again in the middle of the screen, with the plate's own icon: the candy a candy
  // game brought, as the economy screen comes back.
  void noteToast(const engine::GameObject& object, const AmountWatch::Shown& amount);

  // A slider at its minimum whose countdown a see-through overlay veils (an alert over the
  // screen) is drawn again over it, with the countdown: the player sees when it grows again.
  void liftCountdowns();
  // Makes `clip` (canvas units; none: the whole frame) the rectangle drawing is confined to.
  void useClip(const std::optional<engine::Rect>& clip);

  PaintTarget target_;
  TextCache& text_;
  FrameGeometry frame_;
  UiBoxes boxes_;
  LayoutCheck check_;
  LayoutReport* report_ = nullptr;
  std::optional<engine::Rect> clip_;
  bool worldMoves_ = false;  // bodies move in the world drawn under the UI (a candy game)
  AmountWatch amounts_;
  Toast toast_;
};

}  // namespace frontend
