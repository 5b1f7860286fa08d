/*
 * Collects the boxes and texts of one frame as they are drawn, then compares them and writes a
 * line for each layout problem. begin() must have set a report before noteText() or finish(),
 * which write to it directly. Fit and screen-edge problems are reported at once in noteText();
 * overlaps wait for finish(), because what covers something is drawn after it. Drawing order is
 * the shared measure: a higher number lies on top.
 */
#include "frontend/layout_report.h"

#include <algorithm>

#include "engine/renderer.h"
#include "frontend/paint_basics.h"
#include "frontend/ui_boxes.h"

namespace frontend {

std::string nameOf(const engine::GameObject* o) {
  for (; o != nullptr; o = o->parent()) {
    if (!o->name().empty()) {
      return o->name();
    }
  }
  return "?";
}

// The box's index serves as its drawing order, and onPlate() uses a text's order as an index
// again, so both must count in the same list. One box may be kept in several lists.
void LayoutCheck::noteBox(const UiBoxes& boxes, std::size_t index) {
  const engine::GameObject& object = *boxes[index].object;
  const int order = static_cast<int>(index);
  if (boxes.is(index, UiBoxes::kButton)) {
    buttons_.push_back({&object, boxes.drawnPart(index), order});
  }
  if (boxes.is(index, UiBoxes::kCover)) {
    covers_.push_back({&object, boxes.visiblePart(boxes[index]), order});
  }
  if (const auto* look = object.getComponent<engine::Renderer>();
      look != nullptr && look->enabled() &&
      (look->shape.kind == engine::ShapeKind::Callout || look->shape.kind == engine::ShapeKind::Label)) {
    plates_.push_back({&object, boxes.visiblePart(boxes[index]), order});
  }
}

// At a pixel size of 50 this takes 9 pixels off the top of the line and 4.5 off the bottom. The
// trim is measured from the full line, so a text already clipped beyond that loses no more; if
// only the empty room shows, the height is 0.
SDL_FRect LayoutCheck::inkOf(SDL_FRect shown, const TextDrawn& drawn) {
  // A line's picture keeps room above the capitals and below the descenders; a control that
  // only reaches into that room does not touch the letters.
  const float room = drawn.pixelSize * 0.18f;
  const float top = std::max(shown.y, drawn.area.y + room);
  const float bottom = std::min(shown.y + shown.h, drawn.area.y + drawn.area.h - room * 0.5f);
  return {shown.x, top, shown.w, std::max(0.0f, bottom - top)};
}

void LayoutCheck::noteText(const UiBoxes& boxes, const UiBox& box, const std::string& text, SDL_FRect textBox,
                           const TextDrawn& drawn, int order) {
  const std::string who = nameOf(box.object) + " (\"" + text + "\")";
  if (!drawn.fits) {
    report_->problems.push_back(who + " does not fit its " + std::to_string(static_cast<int>(textBox.w)) +
                                "x" + std::to_string(static_cast<int>(textBox.h)) + " box");
  }
  if (drawn.area.w <= 0) {
    return;
  }
  const std::optional<SDL_FRect> visible = boxes.frame().viewArea(box.clip);
  if (!visible) {
    return;
  }
  SDL_FRect shown{};
  if (SDL_IntersectFRect(&*visible, &drawn.area, &shown)) {
    texts_.push_back({box.object, inkOf(shown, drawn), order});
  }
  // Cut by the edge of what shows. Scroll content is exempt: rows run past its viewport on purpose.
  if (box.clip.has_value()) {
    return;
  }
  const SDL_FRect screen = boxes.frame().area();
  // A text wholly off the screen is reported too, as the intersection then fails. Less than a
  // pixel of loss is let pass: 199.2 of 200 is accepted, 198.5 is not.
  if (!SDL_IntersectFRect(&screen, &drawn.area, &shown) || shown.w + 1 < drawn.area.w ||
      shown.h + 1 < drawn.area.h) {
    report_->problems.push_back(who + " is cut by the edge of the screen");
  }
}

// Only the middle point decides, so something half covered still counts as visible while its
// middle is free. Covers in the same line of parents are passed over, since a card does not hide
// its own contents.
bool LayoutCheck::hidden(const Drawn& d) const {
  // An alert card over the screen, the header over rows scrolled beneath it, a lock cover over
  // its row.
  const SDL_FPoint mid = middleOf(d.rect);
  for (const Drawn& c : covers_) {
    if (c.order > d.order && !isWithin(d.object, c.object) && !isWithin(c.object, d.object) &&
        containsPoint(c.rect, mid)) {
      return true;
    }
  }
  return false;
}

// Walks back from the text's own box to the first one drawn. A single box must hold all of the
// ink, so two plates side by side do not add up; one pixel of slack on each side absorbs rounding.
bool LayoutCheck::onPlate(const UiBoxes& boxes, const Drawn& text) {
  // Something opaque drawn before the text and after the world, under the whole of its ink.
  for (int j = text.order; j >= 0; --j) {
    const UiBox& box = boxes[static_cast<std::size_t>(j)];
    const auto* look = box.object->getComponent<engine::Renderer>();
    if (look == nullptr || !look->enabled() || look->material().color.a < 0.9f) {
      continue;
    }
    SDL_FRect under = boxes.visiblePart(box);
    under = {under.x - 1, under.y - 1, under.w + 2, under.h + 2};
    if (text.rect.x >= under.x && text.rect.y >= under.y && text.rect.x + text.rect.w <= under.x + under.w &&
        text.rect.y + text.rect.h <= under.y + under.h) {
      return true;
    }
  }
  return false;
}

void LayoutCheck::finish(const UiBoxes& boxes, bool worldMoves) {
  // Points into buttons_, which must not grow until the checks are done. Buttons with no visible
  // area or under a cover are left out, as nobody can tap them.
  std::vector<const Drawn*> reachable;
  reachable.reserve(buttons_.size());
  for (const Drawn& b : buttons_) {
    if (b.rect.w > 0 && b.rect.h > 0 && !hidden(b)) {
      reachable.push_back(&b);
    }
  }
  checkButtons(reachable);
  checkTexts(boxes, reachable, worldMoves);
  checkPlates(reachable);
}

void LayoutCheck::checkButtons(const std::vector<const Drawn*>& reachable) {
  for (std::size_t i = 0; i < reachable.size(); ++i) {
    // Starting at i + 1 compares each pair once. Three buttons that all overlap one another give
    // three lines.
    for (std::size_t j = i + 1; j < reachable.size(); ++j) {
      const Drawn& a = *reachable[i];
      const Drawn& b = *reachable[j];
      if (isWithin(a.object, b.object) || isWithin(b.object, a.object)) {
        continue;
      }
      if (overlaps(a.rect, b.rect)) {
        report_->problems.push_back(nameOf(a.object) + " and " + nameOf(b.object) + " overlap");
      }
    }
  }
}

void LayoutCheck::checkTexts(const UiBoxes& boxes, const std::vector<const Drawn*>& reachable,
                             bool worldMoves) {
  for (const Drawn& t : texts_) {
    if (hidden(t)) {
      continue;
    }
    for (const Drawn* b : reachable) {
      // A button drawn before the text lies beneath it and does no harm, and a button's own
      // caption is exempt.
      if (b->order > t.order && !isWithin(t.object, b->object) && overlaps(t.rect, b->rect)) {
        report_->problems.push_back(nameOf(b->object) + " covers the text of " + nameOf(t.object));
      }
    }
    if (worldMoves && !onPlate(boxes, t)) {
      report_->problems.push_back(nameOf(t.object) + " is drawn straight over the moving world");
    }
  }
}

void LayoutCheck::checkPlates(const std::vector<const Drawn*>& reachable) {
  for (const Drawn& plate : plates_) {
    if (hidden(plate)) {
      continue;
    }
    for (const Drawn* b : reachable) {
      // Exempt both ways: a button may sit inside the bubble or label, or hold it.
      if (b->order > plate.order && !isWithin(plate.object, b->object) &&
          !isWithin(b->object, plate.object) && overlaps(plate.rect, b->rect)) {
        report_->problems.push_back(nameOf(b->object) + " is drawn over " + nameOf(plate.object));
      }
    }
  }
}

}  // namespace frontend
