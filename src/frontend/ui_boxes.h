#pragma once
// The frame's UI boxes in drawing order, what each is (a button, a cover that stops taps, a solid
// look), and the questions the painter asks of them: what shows of a box, what is drawn over it
// later, where a text keeps clear of the controls across it, what the player's wallet holds.

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/button.h"
#include "engine/game_object.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "frontend/paint_basics.h"
#include "frontend/ui_layout.h"

namespace frontend {

class UiBoxes {
 public:
  enum Role : std::uint8_t { kButton = 1, kCover = 2, kSolid = 4 };

  // Gathers the scene's UI boxes for a frame of this geometry, and the wallet they show.
  void collect(const engine::Scene& scene, const FrameGeometry& frame);

  const FrameGeometry& frame() const { return frame_; }
  std::size_t size() const { return boxes_.size(); }
  const UiBox& operator[](std::size_t index) const { return boxes_[index]; }
  bool is(std::size_t index, Role role) const { return (roles_[index] & role) != 0; }
  // The first opaque panel that covers the whole game's screen: the screen's own backdrop.
  const engine::Renderer* screenPanel() const { return screenPanel_; }
  // The index of `object`'s box; size() when it has none this frame.
  std::size_t indexOf(const engine::GameObject* object) const;

  // The part of a UI box that shows: within its viewport and the portrait area.
  SDL_FRect visiblePart(const UiBox& box) const;
  // The part of box `index` its look covers (its visible part, less a vehicle's air).
  SDL_FRect drawnPart(std::size_t index) const;
  // Whether something that hides what is beneath it is drawn after box `index` over point `p`.
  bool hiddenAfter(std::size_t index, SDL_FPoint p) const;
  // Whether the point of box `index` is veiled by see-through covers drawn after it, and hidden by
  // no opaque one.
  bool veiledAfter(std::size_t index, SDL_FPoint p) const;
  // The part of `box` (a text's room in box `index`) clear of the controls drawn over it later.
  SDL_FRect keepClear(std::size_t index, SDL_FRect box) const;

  // Whether the coins shown reach the price a text shows; nothing when either is not shown.
  std::optional<bool> affordable(const engine::GameObject& priceText) const;

 private:
  // The player's amounts by currency icon ("coin", "gem", "candy"), read off the frame's plates.
  void readWallet();

  FrameGeometry frame_;
  std::vector<UiBox> boxes_;
  std::vector<std::uint8_t> roles_;
  const engine::Renderer* screenPanel_ = nullptr;
  std::unordered_map<std::string, double> wallet_;
};

// The button an object belongs to: its own, or its parent's (a button's face or label).
const engine::Button* buttonOf(const engine::GameObject& object);
// A price on a lock: the text of a button that is the way out of a lock cover.
const engine::GameObject* lockPriceOf(const engine::GameObject& button);
// A plate for a text that has nothing to say yet (a chest's type and candy before it opens):
// an empty plate looks broken, so it waits unseen until its text arrives.
bool waitingPlate(const engine::GameObject& plate, const engine::Renderer& look);

}  // namespace frontend
