#include "frontend/callouts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

#include "engine/text.h"
#include "frontend/palette.h"
#include "frontend/shading.h"

namespace frontend {
namespace {

using engine::Color;

std::string lowered(std::string s) {
  for (char& c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

// What a button says it does: its own label or its face's, a vehicle's "Sell".
std::string captionOf(const engine::GameObject& o) {
  if (const auto* t = o.getComponent<engine::Text>(); t != nullptr && !t->text.empty()) {
    return t->text;
  }
  for (std::size_t i = 0; i < o.childCount(); ++i) {
    const engine::GameObject* c = o.child(i);
    if (!c->activeSelf() || c->getComponent<engine::Button>() != nullptr) {
      continue;
    }
    if (const auto* t = c->getComponent<engine::Text>(); t != nullptr && !t->text.empty()) {
      return t->text;
    }
  }
  if (const auto* r = o.getComponent<engine::Renderer>();
      r != nullptr && r->shape.kind == engine::ShapeKind::Vehicle) {
    return "Sell";
  }
  return "";
}

// What the bubble's own button says, lowered ("Tap Upgrade" -> "upgrade"); "" when it has none.
std::string actionOf(const UiBoxes& boxes, std::size_t index) {
  const engine::GameObject* self = boxes[index].object;
  for (std::size_t j = index + 1; j < boxes.size() && isWithin(boxes[j].object, self); ++j) {
    if (boxes.is(j, UiBoxes::kButton)) {
      return lowered(captionOf(*boxes[j].object));
    }
  }
  return "";
}

// The tail's base on the bubble r and the way it points.
SDL_FPoint tailBase(SDL_FRect r, const Tail& tail) {
  return tail.side == 0   ? SDL_FPoint{r.x + tail.along, r.y + r.h}
         : tail.side == 1 ? SDL_FPoint{r.x + tail.along, r.y}
         : tail.side == 2 ? SDL_FPoint{r.x, r.y + tail.along}
                          : SDL_FPoint{r.x + r.w, r.y + tail.along};
}
SDL_FPoint tailDirection(const Tail& tail) {
  return tail.side == 0   ? SDL_FPoint{0, 1}
         : tail.side == 1 ? SDL_FPoint{0, -1}
         : tail.side == 2 ? SDL_FPoint{-1, 0}
                          : SDL_FPoint{1, 0};
}

// The tail's triangle in r: its base corners a border inside the bubble, then its tip.
std::array<SDL_FPoint, 3> tailTriangle(SDL_FRect r, const Tail& tail, float halfBase, float border) {
  const float a = tail.along, l = tail.length, h = halfBase;
  switch (tail.side) {
    case 1:
      return {SDL_FPoint{r.x + a - h, r.y + border}, {r.x + a + h, r.y + border}, {r.x + a, r.y - l}};
    case 2:
      return {SDL_FPoint{r.x + border, r.y + a - h}, {r.x + border, r.y + a + h}, {r.x - l, r.y + a}};
    case 3:
      return {SDL_FPoint{r.x + r.w - border, r.y + a - h},
              {r.x + r.w - border, r.y + a + h},
              {r.x + r.w + l, r.y + a}};
    default:
      return {SDL_FPoint{r.x + a - h, r.y + r.h - border},
              {r.x + a + h, r.y + r.h - border},
              {r.x + a, r.y + r.h + l}};
  }
}

// The same triangle a border wider on each side: the tail's outline.
std::array<SDL_FPoint, 3> outlineOf(const std::array<SDL_FPoint, 3>& tip, float halfBase, float border) {
  const SDL_FPoint base{(tip[0].x + tip[1].x) / 2, (tip[0].y + tip[1].y) / 2};
  const float len = std::max(1.0f, std::hypot(tip[2].x - base.x, tip[2].y - base.y));
  const SDL_FPoint out{(tip[2].x - base.x) / len, (tip[2].y - base.y) / len};
  const SDL_FPoint side{(tip[1].x - tip[0].x) / (2 * halfBase), (tip[1].y - tip[0].y) / (2 * halfBase)};
  return {SDL_FPoint{tip[0].x - side.x * border, tip[0].y - side.y * border},
          SDL_FPoint{tip[1].x + side.x * border, tip[1].y + side.y * border},
          SDL_FPoint{tip[2].x + out.x * border * 1.5f, tip[2].y + out.y * border * 1.5f}};
}

// How far a tail of `length` from `base` towards `dir` may reach: it stops short of any control on
// its way but `target` (the ring marks the one meant). `t` is the tail's size.
float stopShort(const UiBoxes& boxes, std::size_t index, SDL_FPoint base, SDL_FPoint dir, SDL_FRect target,
                float length, float t, float k) {
  const engine::GameObject* self = boxes[index].object;
  for (std::size_t j = 0; j < boxes.size(); ++j) {
    if (!boxes.is(j, UiBoxes::kButton) || isWithin(boxes[j].object, self)) {
      continue;
    }
    const SDL_FRect o = boxes.drawnPart(j);
    if (SDL_FRectEquals(&o, &target)) {
      continue;
    }
    const float h = t * 0.6f;
    const SDL_FRect path =
        dir.x == 0 ? SDL_FRect{base.x - h, std::min(base.y, base.y + dir.y * length), 2 * h, length}
                   : SDL_FRect{std::min(base.x, base.x + dir.x * length), base.y - h, length, 2 * h};
    if (!overlaps(path, o)) {
      continue;
    }
    const float gapTo = dir.y > 0   ? o.y - base.y
                        : dir.y < 0 ? base.y - (o.y + o.h)
                        : dir.x > 0 ? o.x - base.x
                                    : base.x - (o.x + o.w);
    length = std::min(length, std::max(t * 0.5f, gapTo - 3 * k));
  }
  return length;
}

}  // namespace

std::optional<SDL_FRect> calloutTarget(const UiBoxes& boxes, std::size_t index, LayoutReport* report) {
  const std::string action = actionOf(boxes, index);
  if (action.empty()) {
    return std::nullopt;
  }
  const engine::GameObject* self = boxes[index].object;
  const SDL_FRect bubble = boxes.frame().toOutput(boxes[index].canvas);
  const SDL_FPoint mid = middleOf(bubble);
  std::optional<SDL_FRect> best;
  float bestDistance = 0;
  for (std::size_t j = 0; j < boxes.size(); ++j) {
    if (!boxes.is(j, UiBoxes::kButton) || isWithin(boxes[j].object, self)) {
      continue;
    }
    const engine::GameObject& o = *boxes[j].object;
    const auto* b = o.getComponent<engine::Button>();
    const std::string op = lowered(b->op());
    const bool named = lowered(captionOf(o)) == action || (!op.empty() && op.rfind(action, 0) == 0);
    if (!named) {
      continue;
    }
    const SDL_FRect r = boxes.drawnPart(j);
    // A locked one of the same name (another level's) is not what the hint asks for.
    if (report != nullptr && b->interactable() && r.w > 0 && r.h > 0 && overlaps(bubble, r)) {
      report->problems.push_back(nameOf(self) + " covers " + nameOf(&o) + ", the control it asks for");
    }
    if (!b->pressable()) {
      continue;
    }
    if (r.w <= 0 || r.h <= 0) {
      continue;
    }
    // One the bubble itself covers cannot be pointed at (its own button does what it would).
    if (containsPoint(bubble, middleOf(r))) {
      continue;
    }
    const float d = std::hypot(r.x + r.w / 2 - mid.x, r.y + r.h / 2 - mid.y);
    if (!best || d < bestDistance) {
      best = r;
      bestDistance = d;
    }
  }
  return best;
}

Tail tailTowards(const UiBoxes& boxes, std::size_t index, SDL_FRect r, SDL_FRect target, float k) {
  Tail tail;
  const float t = std::min(r.w, r.h) * 0.25f;
  const SDL_FPoint c = middleOf(target);
  float distance = 0;
  if (c.y < r.y) {
    tail.side = 1, distance = r.y - (target.y + target.h);
  } else if (c.y > r.y + r.h) {
    tail.side = 0, distance = target.y - (r.y + r.h);
  } else if (c.x < r.x) {
    tail.side = 2, distance = r.x - (target.x + target.w);
  } else if (c.x > r.x + r.w) {
    tail.side = 3, distance = target.x - (r.x + r.w);
  } else {
    return tail;  // under the bubble itself: nothing to point at
  }
  const bool across = tail.side <= 1;
  const float edge = across ? r.w : r.h;
  const float reach = std::min(edge * 0.5f, std::min(r.w, r.h) * 0.2f + t);
  const float at = across ? c.x - r.x : c.y - r.y;
  tail.along = std::round(std::clamp(at, reach, edge - reach));
  tail.length = std::round(stopShort(boxes, index, tailBase(r, tail), tailDirection(tail), target,
                                     std::clamp(distance - 4 * k, t * 0.8f, t * 2.5f), t, k));
  return tail;
}

void drawCallout(Primitives& pen, SDL_FRect r, float corner, Color color, Color outline, const Tail& tail,
                 float k) {
  if (corner <= 0) {
    corner = std::min(r.h, r.w) * 0.2f;
  }
  const float t = std::min(r.w, r.h) * 0.25f;  // the tail's half base, over 0.6
  const float border = std::max(2.0f, 5 * k);
  const Color edge = colourOr(outline, palette::kCandyPink);
  dropShadow(pen, r, 6 * k, corner, palette::kShadow);
  // The tail leaves the side facing what the bubble is about, under it, and reaches towards it.
  const bool tailed = tail.side >= 0;
  std::array<SDL_FPoint, 3> tip{};
  if (tailed) {
    tip = tailTriangle(r, tail, t * 0.6f, border);
    pen.polygon(outlineOf(tip, t * 0.6f, border), edge);
  }
  pen.roundedRect(r, corner, edge);
  pen.roundedRect(inset(r, border), std::max(0.0f, corner - border), mixed(color, Color::white(), 0.1f),
                  color);
  if (tailed) {
    pen.polygon(tip, color);
  }
}

void drawTargetRing(Primitives& pen, SDL_FRect target, Color secondary, float k) {
  const Color ring = colourOr(secondary, palette::kCandyPink);
  const float w = std::max(2.0f, 6 * k), pad = 2 * w;
  pen.roundedFrame(inset(target, -pad), std::min(target.h, target.w) * 0.3f + pad, w, ring.clamped());
}

}  // namespace frontend
