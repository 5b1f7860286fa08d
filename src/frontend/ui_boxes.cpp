/*
 * Takes a snapshot of the scene's UI boxes each frame and answers questions about what shows, what
 * lies on top and what the player can pay. collect has to run first: it fills the boxes in drawing
 * order, a role mask for each at the same index, the backdrop panel and the wallet, and the
 * queries only read these. Since later boxes are drawn on top, the overlap queries walk from the
 * index after the one asked about. The boxes and the panel point into the scene, so the snapshot
 * is good only while those objects live. The free functions at the end read the object tree
 * directly.
 */
#include "frontend/ui_boxes.h"

#include <algorithm>
#include <array>

#include "engine/text.h"
#include "frontend/feedback.h"
#include "frontend/vehicle_art.h"

namespace frontend {

using engine::ShapeKind;

void UiBoxes::collect(const engine::Scene& scene, const FrameGeometry& frame) {
  frame_ = frame;
  boxes_.clear();
  forEachUiBox(scene, [&](const UiBox& box) { boxes_.push_back(box); });
  roles_.assign(boxes_.size(), 0);
  screenPanel_ = nullptr;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const engine::GameObject& o = *boxes_[i].object;
    const auto* r = o.getComponent<engine::Renderer>();
    std::uint8_t role = 0;
    if (o.getComponent<engine::Button>() != nullptr) {
      role |= kButton;
    }
    // blocksTaps also holds for buttons, so they are left out here: a box is a button or a cover,
    // not both, and the queries below treat the two differently.
    if ((role & kButton) == 0 && blocksTaps(o)) {
      role |= kCover;
    }
    // A look with less than 5 % alpha counts as nothing drawn.
    if (r != nullptr && r->enabled() && r->material().color.a >= 0.05f) {
      role |= kSolid;
    }
    roles_[i] = role;
    if (screenPanel_ == nullptr && r != nullptr && r->enabled() && r->shape.kind == ShapeKind::Panel &&
        r->material().color.a >= 0.99f) {
      // Each edge may miss the output area by one pixel, which absorbs rounding: with ox 0 and
      // outW 1080, a panel from 1 to 1079 still counts.
      const SDL_FRect f = frame_.toOutput(boxes_[i].canvas);
      if (f.x <= frame_.ox + 1 && f.y <= frame_.oy + 1 && f.x + f.w >= frame_.ox + frame_.outW - 1 &&
          f.y + f.h >= frame_.oy + frame_.outH - 1) {
        screenPanel_ = r;
      }
    }
  }
  // Comes last because it reads the boxes gathered above.
  readWallet();
}

std::size_t UiBoxes::indexOf(const engine::GameObject* object) const {
  std::size_t c = 0;
  while (c < boxes_.size() && boxes_[c].object != object) {
    ++c;
  }
  return c;
}

SDL_FRect UiBoxes::visiblePart(const UiBox& box) const {
  const SDL_FRect r = frame_.toOutput(box.canvas);
  const std::optional<SDL_FRect> visible = frame_.viewArea(box.clip);
  // A box that shows nowhere keeps its corner but has no size, so callers get an empty rectangle
  // at a meaningful place.
  if (!visible) {
    return {r.x, r.y, 0, 0};
  }
  SDL_FRect part{};
  if (!SDL_IntersectFRect(&*visible, &r, &part)) {
    return {r.x, r.y, 0, 0};
  }
  return part;
}

SDL_FRect UiBoxes::drawnPart(std::size_t index) const {
  SDL_FRect r = visiblePart(boxes_[index]);
  const auto* renderer = boxes_[index].object->getComponent<engine::Renderer>();
  if (renderer != nullptr && renderer->enabled() && renderer->shape.kind == ShapeKind::Vehicle) {
    // A vehicle stands on its rectangle's bottom edge; the air above its roof is free.
    const float air = vehicleAir(frame_.toOutput(boxes_[index].canvas));
    // The top moves down by the air and the height shrinks by as much, so the bottom edge stays:
    // 100 high with 30 of air leaves the lower 70.
    r.y += air;
    r.h = std::max(0.0f, r.h - air);
  }
  return r;
}

// Covers within the box's own object are passed over, because its children are part of it and do
// not hide it. Only the cover role counts here; how transparent the look is matters in
// veiledAfter.
bool UiBoxes::hiddenAfter(std::size_t index, SDL_FPoint p) const {
  const engine::GameObject* self = boxes_[index].object;
  for (std::size_t j = index + 1; j < boxes_.size(); ++j) {
    if (!is(j, kCover) || isWithin(boxes_[j].object, self)) {
      continue;
    }
    if (containsPoint(visiblePart(boxes_[j]), p)) {
      return true;
    }
  }
  return false;
}

bool UiBoxes::veiledAfter(std::size_t index, SDL_FPoint p) const {
  const engine::GameObject* self = boxes_[index].object;
  bool veiled = false;
  for (std::size_t j = index + 1; j < boxes_.size(); ++j) {
    if (!is(j, kCover) || isWithin(boxes_[j].object, self)) {
      continue;
    }
    if (!containsPoint(visiblePart(boxes_[j]), p)) {
      continue;
    }
    const auto* look = boxes_[j].object->getComponent<engine::Renderer>();
    if (look == nullptr || !look->enabled()) {
      continue;
    }
    const float alpha = look->material().color.a;
    // One opaque cover settles the answer, even when a see-through one was met before it, so the
    // walk cannot stop at the first veil.
    if (alpha >= 0.99f) {
      return false;  // gone beneath it: nothing to lift
    }
    if (alpha >= 0.05f) {
      veiled = true;
    }
  }
  return veiled;
}

// Narrows the box once for each control in the way, in drawing order, so later controls are tested
// against what earlier ones left. A box whose middle is hidden comes back whole, as moving its
// text would gain nothing. Buttons count wherever they sit in the tree, other solid looks only
// when they are within the box's own object.
SDL_FRect UiBoxes::keepClear(std::size_t index, SDL_FRect box) const {
  if (hiddenAfter(index, middleOf(box))) {
    return box;
  }
  const engine::GameObject* self = boxes_[index].object;
  for (std::size_t j = index + 1; j < boxes_.size(); ++j) {
    const bool own = isWithin(boxes_[j].object, self);
    if (!is(j, kButton) && !(own && is(j, kSolid))) {
      continue;
    }
    const SDL_FRect r = drawnPart(j);
    if (!overlaps(r, box)) {
      continue;
    }
    // What is left of the box on each side of the control; the largest part keeps the text.
    const float gap = 4 * frame_.k;
    // The order is above, below, left, right. For a 200 by 40 box at 0,0 with k = 1 and a control
    // 50 wide over its right end at full height, above and below come out at -4 high and right at
    // -4 wide, leaving the left part, 146 by 40.
    const std::array<SDL_FRect, 4> parts = {
        SDL_FRect{box.x, box.y, box.w, r.y - gap - box.y},
        SDL_FRect{box.x, r.y + r.h + gap, box.w, box.y + box.h - (r.y + r.h + gap)},
        SDL_FRect{box.x, box.y, r.x - gap - box.x, box.h},
        SDL_FRect{r.x + r.w + gap, box.y, box.x + box.w - (r.x + r.w + gap), box.h}};
    const SDL_FRect* best = nullptr;
    for (const SDL_FRect& part : parts) {
      // A part of no or negative size is no room at all; without the sign tests, two negative
      // sides would multiply to a positive area. On a tie the earlier part stays.
      if (part.w > 0 && part.h > 0 && (best == nullptr || part.w * part.h > best->w * best->h)) {
        best = &part;
      }
    }
    // A control that covers the whole box leaves no part, and then the box stays as it was.
    if (best != nullptr) {
      box = *best;
    }
  }
  return box;
}

void UiBoxes::readWallet() {
  // The player's amounts, from the plates that show one beside a currency icon.
  wallet_.clear();
  for (const UiBox& box : boxes_) {
    const engine::GameObject& icon = *box.object;
    const auto* r = icon.getComponent<engine::Renderer>();
    if (r == nullptr || r->shape.kind != ShapeKind::Icon || r->shape.icon.empty() ||
        icon.parent() == nullptr) {
      continue;
    }
    const engine::GameObject& plate = *icon.parent();
    // The amount is looked for among the icon's siblings, since icon and text hang side by side
    // under the plate.
    for (std::size_t c = 0; c < plate.childCount(); ++c) {
      const auto* t = plate.child(c)->getComponent<engine::Text>();
      if (t == nullptr || !plate.child(c)->activeSelf()) {
        continue;
      }
      const auto amount = parseAmount(t->text);
      const auto value = amount ? plainValue(*amount) : std::nullopt;
      if (value) {
        // When several plates show the same currency, the last one in drawing order that parses
        // wins.
        wallet_[r->shape.icon] = *value;
      }
    }
  }
}

// An empty result means unknown and must be kept apart from false, so callers should test for a
// value first. Only the "coin" amount is compared, and having exactly the price is enough: 100
// coins reach a price of 100.
std::optional<bool> UiBoxes::affordable(const engine::GameObject& priceText) const {
  const auto* t = priceText.getComponent<engine::Text>();
  const auto amount = t != nullptr ? parseAmount(t->text) : std::nullopt;
  const auto price = amount ? plainValue(*amount) : std::nullopt;
  const auto coins = wallet_.find("coin");
  if (!price || coins == wallet_.end()) {
    return std::nullopt;
  }
  return coins->second >= *price;
}

// Looks one level up and no further, so a label nested two levels below its button yields null.
const engine::Button* buttonOf(const engine::GameObject& object) {
  if (auto* b = object.getComponent<engine::Button>()) {
    return b;
  }
  if (object.parent() != nullptr) {
    return object.parent()->getComponent<engine::Button>();
  }
  return nullptr;
}

// The button must sit directly under an object with an enabled Cover look; its first active child
// with a text is the price. Otherwise the result is null.
const engine::GameObject* lockPriceOf(const engine::GameObject& button) {
  const engine::GameObject* cover = button.parent();
  const auto* look = cover != nullptr ? cover->getComponent<engine::Renderer>() : nullptr;
  if (look == nullptr || !look->enabled() || look->shape.kind != ShapeKind::Cover) {
    return nullptr;
  }
  for (std::size_t c = 0; c < button.childCount(); ++c) {
    const engine::GameObject* child = button.child(c);
    if (child->activeSelf() && child->getComponent<engine::Text>() != nullptr) {
      return child;
    }
  }
  return nullptr;
}

// True only when the plate has at least one active text child, all such texts are blank and no
// active child has an enabled look. A plate without any text child is decoration and gives false.
bool waitingPlate(const engine::GameObject& plate, const engine::Renderer& look) {
  if (look.shape.kind != ShapeKind::Label) {
    return false;
  }
  if (const auto* own = plate.getComponent<engine::Text>(); own != nullptr && !own->text.empty()) {
    return false;
  }
  bool texts = false;
  for (std::size_t c = 0; c < plate.childCount(); ++c) {
    const engine::GameObject* child = plate.child(c);
    if (!child->activeSelf()) {
      continue;
    }
    if (const auto* r = child->getComponent<engine::Renderer>(); r != nullptr && r->enabled()) {
      return false;
    }
    if (const auto* t = child->getComponent<engine::Text>()) {
      // Text made only of spaces counts as blank, as does an empty string, for which the search
      // also finds nothing.
      if (t->text.find_first_not_of(' ') != std::string::npos) {
        return false;
      }
      texts = true;
    }
  }
  return texts;
}

}  // namespace frontend
