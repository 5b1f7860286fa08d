#pragma once
// Draws one engine scene: the world objects through the scene's camera (far to near), then the UI
// in tree order on top. It reads only the engine's model (Renderer shapes and materials, Text,
// Button flags, Slider values, RectTransforms, the camera), so whatever the scene content builds
// is drawn without the front end knowing the game.

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/animator.h"
#include "engine/button.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "frontend/draw_primitives.h"
#include "frontend/feedback.h"
#include "frontend/layout_report.h"
#include "frontend/look_cache.h"
#include "frontend/portrait_fit.h"
#include "frontend/text_cache.h"
#include "frontend/ui_layout.h"

namespace frontend {

// The four looks of a button.
enum class ButtonLook { Pressable, Pressed, Disabled, Locked };
// Locked wins over disabled: a locked level's controls read as locked even while disabled. A
// button wanting what it spends (PLAY with no energy) looks disabled, though it can be pressed.
ButtonLook buttonLook(const engine::Button& button, bool pointerDownOnIt);

// What a slider that counts whole units says on its bar ("7 / 10"); "" for one that counts none.
std::string unitsCaption(const engine::Slider& slider);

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
  void setLayoutReport(LayoutReport* report) { report_ = report; }

  // Off, every look is painted straight onto the frame each time (the pictures must not differ).
  void setLookCache(bool on) { cacheLooks_ = on; }
  const LookCache& looks() const { return looks_; }

 private:
  struct Frame {
    float ox = 0, oy = 0;      // the portrait area's top-left corner in output pixels
    float outW = 0, outH = 0;  // the portrait area's size in output pixels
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
  void drawUi(std::size_t index, const SceneView& view);
  // Whether something that hides what is beneath it is drawn after box `index` over point `p`.
  bool hiddenAfter(std::size_t index, SDL_FPoint p) const;
  // The part of `box` (a text's room in box `index`) clear of the controls drawn over it later.
  SDL_FRect keepClear(std::size_t index, SDL_FRect box) const;
  static SDL_FRect inkOf(SDL_FRect shown, const TextDrawn& drawn);
  // The player's amounts by currency icon ("coin", "gem", "candy"), read off the frame's plates.
  void readWallet();
  // Whether the coins shown reach the price a text shows; nothing when either is not shown.
  std::optional<bool> affordable(const engine::GameObject& priceText) const;
  static const engine::GameObject* lockPriceOf(const engine::GameObject& button);
  static bool waitingPlate(const engine::GameObject& plate, const engine::Renderer& look);
  // A grown amount's floating "+N", or the sparks of one that has just appeared.
  void drawGain(const AmountWatch::Shown& amount, const TextDrawn& drawn, float pixelSize);
  // A delivery vehicle's "Sell" tag while it waits parked.
  void drawVehicleState(SDL_FRect r, const engine::Button& sell, const engine::Animator& animator,
                        double seconds);
  void reportText(const UiBox& box, const std::string& text, SDL_FRect textBox, const TextDrawn& drawn,
                  int order);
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
  // A hint bubble's tail: which side it leaves (0 bottom, 1 top, 2 left, 3 right; -1 none), where
  // along that side (pixels from the side's start) and how far it reaches.
  struct Tail {
    int side = -1;
    float along = 0;
    float length = 0;
  };
  // The control a hint bubble is about: the pressable button its own button names, if it shows.
  std::optional<SDL_FRect> calloutTarget(std::size_t index) const;
  Tail tailTowards(std::size_t index, SDL_FRect bubble, SDL_FRect target) const;
  // The part of box `index` its look covers (its visible part, less a vehicle's air).
  SDL_FRect drawnPart(std::size_t index) const;
  void drawCallout(SDL_FRect r, float corner, engine::Color color, engine::Color outline, const Tail& tail);
  void drawSpinner(SDL_FRect r, engine::Color color, int lead);
  void drawSlider(SDL_FRect r, const engine::Slider& slider);
  // A slider's bar with its count of units, in box `index`'s rectangle r.
  void drawSliderBox(std::size_t index, SDL_FRect r, const engine::Slider& slider);
  // A slider at its minimum whose countdown a see-through overlay veils (an alert over the
  // screen) is drawn again over it, with the countdown: the player sees when it grows again.
  void liftCountdowns();
  // Whether the point of box `index` is veiled by see-through covers drawn after it, and hidden by
  // no opaque one.
  bool veiledAfter(std::size_t index, SDL_FPoint p) const;

  // Engine screen pixel (origin bottom-left) to output pixel (origin top-left).
  SDL_FPoint toOutput(engine::Vec3 screen) const {
    return {frame_.ox + screen.x * frame_.worldScale,
            frame_.oy + (frame_.screenH - screen.y) * frame_.worldScale};
  }
  SDL_FRect toOutput(const engine::Rect& canvas) const {
    return {frame_.ox + canvas.x * frame_.k, frame_.oy + frame_.outH - (canvas.y + canvas.height) * frame_.k,
            canvas.width * frame_.k, canvas.height * frame_.k};
  }
  SDL_FRect area() const { return {frame_.ox, frame_.oy, frame_.outW, frame_.outH}; }
  // The part of a UI box that shows: within its viewport and the portrait area.
  SDL_FRect visiblePart(const UiBox& box) const;
  // Checks the frame's texts and buttons once the UI is drawn (only with a report).
  void reportLayout();
  struct Drawn;
  // Whether an opaque box drawn before the text lies under the whole of it.
  bool onPlate(const Drawn& text) const;

  // What the layout checks need, gathered while drawing.
  struct Drawn {
    const engine::GameObject* object;
    SDL_FRect rect;  // output pixels: the text's ink area, or the visible part of a box
    int order;       // drawing order
  };

  Primitives screen_;
  Primitives* pen_ = &screen_;  // the frame, or a look's own picture while it is painted
  TextCache& text_;
  LookCache looks_;
  bool cacheLooks_ = true;
  std::optional<engine::Rect> clip_;
  Frame frame_;
  LayoutReport* report_ = nullptr;
  const engine::GameObject* drawing_ = nullptr;  // the UI object being drawn, for the report
  std::vector<Drawn> texts_, buttons_, covers_;  // covers_: boxes that hide and stop taps
  std::vector<Drawn> plates_;                    // hint bubbles and the plates labels sit on
  bool worldMoves_ = false;                      // bodies move in the world drawn under the UI (a candy game)
  // The frame's UI boxes in drawing order, and what each is.
  enum Role : std::uint8_t { kButton = 1, kCover = 2, kSolid = 4 };
  std::vector<UiBox> boxes_;
  std::vector<std::uint8_t> roles_;
  Tail tail_;  // of the hint bubble being drawn
  AmountWatch amounts_;
  struct Toast {
    std::string gain;  // "+95"
    std::string icon;  // of the plate the amount is on
    float age = -1;    // 0..1, -1: none this frame
  } toast_;
  void drawToast();
  struct Wobble {
    const engine::GameObject* object = nullptr;  // the world object shaking, with what is under it
    SDL_FPoint pivot{};                          // output pixels: the middle of its bottom
    float angle = 0;
  } wobble_;
  std::unordered_map<std::string, double> wallet_;
};

}  // namespace frontend
