#pragma once
// What the painter noticed about a frame's layout while drawing it: texts that do not fit their
// box or are cut by the edge of what shows, a button drawn over a text, two buttons a player can
// reach that overlap, a button drawn from a picture of another size. Off unless asked for (the
// layout tests and the demo's screenshots ask); drawing costs nothing extra without it.

#include <SDL.h>

#include <string>
#include <vector>

#include "engine/game_object.h"
#include "frontend/text_cache.h"
#include "frontend/ui_layout.h"

namespace frontend {

struct LayoutReport {
  std::vector<std::string> problems;  // one line each: the object's name and what is wrong
};

// How a report names an object: its own name, or its nearest named ancestor's ("?": none).
std::string nameOf(const engine::GameObject* o);

class UiBoxes;

// Gathers what the checks need while a frame is drawn, and checks it once the UI is drawn.
class LayoutCheck {
 public:
  void begin(LayoutReport* report) {
    report_ = report;
    texts_.clear();
    buttons_.clear();
    covers_.clear();
    plates_.clear();
  }
  LayoutReport* report() const { return report_; }

  // Box `index` is drawn: a button, a cover or a plate is kept for the checks.
  void noteBox(const UiBoxes& boxes, std::size_t index);
  // A text drawn in box `box` (its room `textBox`, at drawing order `order`): whether it fits and
  // is cut by the screen's edge; the ink that shows is kept for the checks.
  void noteText(const UiBoxes& boxes, const UiBox& box, const std::string& text, SDL_FRect textBox,
                const TextDrawn& drawn, int order);
  // Checks the frame's texts and buttons. `worldMoves`: bodies move in the world under the UI,
  // over which every text needs a plate of its own.
  void finish(const UiBoxes& boxes, bool worldMoves);

 private:
  struct Drawn {
    const engine::GameObject* object;
    SDL_FRect rect;  // output pixels: the text's ink area, or the visible part of a box
    int order;       // drawing order
  };
  // The checks, over the buttons a player can reach: two that overlap, one over a text that is
  // not its own (or a text straight over a moving world), one over a hint bubble or a label's
  // plate that is not its own.
  void checkButtons(const std::vector<const Drawn*>& reachable);
  void checkTexts(const UiBoxes& boxes, const std::vector<const Drawn*>& reachable, bool worldMoves);
  void checkPlates(const std::vector<const Drawn*>& reachable);
  // Something opaque of another subtree drawn later over its middle.
  bool hidden(const Drawn& d) const;
  // Whether an opaque box drawn before the text lies under the whole of it.
  static bool onPlate(const UiBoxes& boxes, const Drawn& text);
  static SDL_FRect inkOf(SDL_FRect shown, const TextDrawn& drawn);

  LayoutReport* report_ = nullptr;
  std::vector<Drawn> texts_, buttons_, covers_;  // covers_: boxes that hide and stop taps
  std::vector<Drawn> plates_;                    // hint bubbles and the plates labels sit on
};

}  // namespace frontend
