#include "frontend/scene_painter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/rect_transform.h"
#include "engine/rigid_body.h"
#include "engine/slider.h"
#include "engine/text.h"
#include "frontend/palette.h"

namespace frontend {
namespace {

using engine::Color;
using engine::ShapeKind;
using engine::Vec3;

constexpr float kPi = std::numbers::pi_v<float>;
// Towards the light: above, a little left and in front of the play field, as the cards' shading.
const Vec3 kLight = Vec3(-0.35f, 0.75f, -0.55f).normalized();

bool isWhite(Color c) {
  return c.r >= 0.999f && c.g >= 0.999f && c.b >= 0.999f;
}

SDL_FPoint lerp(SDL_FPoint a, SDL_FPoint b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

SDL_FRect inset(SDL_FRect r, float d) {
  return {r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d};
}

// The largest square centred in r.
SDL_FRect squareIn(SDL_FRect r) {
  const float s = std::min(r.w, r.h);
  return {r.x + (r.w - s) * 0.5f, r.y + (r.h - s) * 0.5f, s, s};
}

bool isWithinObject(const engine::GameObject* inner, const engine::GameObject* outer) {
  for (const engine::GameObject* o = inner; o != nullptr; o = o->parent()) {
    if (o == outer) {
      return true;
    }
  }
  return false;
}

const engine::Button* buttonOf(const engine::GameObject& object) {
  if (auto* b = object.getComponent<engine::Button>()) {
    return b;
  }
  if (object.parent() != nullptr) {
    return object.parent()->getComponent<engine::Button>();
  }
  return nullptr;
}

}  // namespace

ButtonLook buttonLook(const engine::Button& button, bool pointerDownOnIt) {
  if (!button.interactable()) {
    return ButtonLook::Locked;
  }
  if (!button.enabled()) {
    return ButtonLook::Disabled;
  }
  if (pointerDownOnIt) {
    return ButtonLook::Pressed;
  }
  return button.wanting() ? ButtonLook::Disabled : ButtonLook::Pressable;
}

std::string unitsCaption(const engine::Slider& slider) {
  if (slider.units <= 0) {
    return "";
  }
  return std::to_string(slider.unitsShown()) + " / " + std::to_string(slider.units);
}

ScenePainter::ScenePainter(SDL_Renderer* renderer, TextCache& text, SDL_Surface* softwareTarget)
    : screen_(renderer), text_(text), looks_(renderer, softwareTarget) {}

void ScenePainter::draw(const engine::Scene& scene, const SceneView& view) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(screen_.renderer(), &w, &h);
  const PortraitArea fit = gameArea(w, h, view.insets);
  const engine::Camera& camera = scene.camera();
  frame_.ox = static_cast<float>(fit.x);
  frame_.oy = static_cast<float>(fit.y);
  frame_.outW = static_cast<float>(fit.w);
  frame_.outH = static_cast<float>(fit.h);
  frame_.k = pixelsPerCanvasUnit(frame_.outW);
  frame_.worldScale = frame_.outW / static_cast<float>(std::max(1, camera.screenWidth()));
  frame_.screenH = static_cast<float>(camera.screenHeight());

  boxes_.clear();
  forEachUiBox(scene, [&](const UiBox& box) { boxes_.push_back(box); });
  roles_.assign(boxes_.size(), 0);
  Color backdrop = camera.background;
  bool backdropFound = false;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const engine::GameObject& o = *boxes_[i].object;
    const auto* r = o.getComponent<engine::Renderer>();
    std::uint8_t role = 0;
    if (o.getComponent<engine::Button>() != nullptr) {
      role |= kButton;
    }
    if ((role & kButton) == 0 && blocksTaps(o)) {
      role |= kCover;
    }
    if (r != nullptr && r->enabled() && r->material().color.a >= 0.05f) {
      role |= kSolid;
    }
    roles_[i] = role;
    if (!backdropFound && r != nullptr && r->enabled() && r->shape.kind == ShapeKind::Panel &&
        r->material().color.a >= 0.99f) {
      const SDL_FRect f = toOutput(boxes_[i].canvas);
      if (f.x <= frame_.ox + 1 && f.y <= frame_.oy + 1 && f.x + f.w >= frame_.ox + frame_.outW - 1 &&
          f.y + f.h >= frame_.oy + frame_.outH - 1) {
        // The screen's own backdrop, as its panel looks at mid height.
        backdrop = mixed(scaled(r->material().color.clamped(), 1.06f),
                         scaled(r->material().color.clamped(), 0.9f), 0.5f);
        backdropFound = true;
      }
    }
  }

  // Around the game's screen (the safe-area insets, the bars beside or above it) the screen's
  // backdrop carries on: its panel's colour, or in a candy game the world itself, whose backdrop
  // and ground reach across the bands above and below. Nothing else of the scene is drawn there.
  const bool bands = fit.x > 0 || fit.y > 0 || fit.w < w || fit.h < h;
  const SDL_Color bg = toSdl(bands ? backdrop : camera.background);
  SDL_RenderSetClipRect(screen_.renderer(), nullptr);
  SDL_SetRenderDrawColor(screen_.renderer(), bg.r, bg.g, bg.b, 255);
  SDL_RenderClear(screen_.renderer());
  const SDL_Rect whole{fit.x, fit.y, fit.w, fit.h};
  const SDL_Rect column{fit.x, 0, fit.w, h};  // the world's: the screen's width, the output's height
  if (bands) {
    const SDL_Color cam = toSdl(camera.background);
    SDL_SetRenderDrawColor(screen_.renderer(), cam.r, cam.g, cam.b, 255);
    SDL_RenderFillRect(screen_.renderer(), backdropFound ? &whole : &column);
  }
  SDL_RenderSetClipRect(screen_.renderer(), backdropFound ? &whole : &column);

  amounts_.beginFrame(view.seconds);
  // A chest waiting for its tap gives a little shake now and then.
  wobble_ = {};
  if (const TapTarget waiting = tapTarget(scene); waiting.object != nullptr) {
    const double phase = std::fmod(std::max(0.0, view.seconds), 1.6);
    if (const auto bounds = worldScreenBounds(scene, *waiting.object); bounds && phase < 0.45) {
      wobble_.object = waiting.object;
      wobble_.pivot = toOutput(Vec3{bounds->center().x, bounds->y, 0});
      wobble_.angle = 0.05f * static_cast<float>(std::sin(phase * 28.0) * (1.0 - phase / 0.45));
    }
  }
  drawWorld(scene);
  screen_.flush();
  SDL_RenderSetClipRect(screen_.renderer(), &whole);
  clip_.reset();
  texts_.clear();
  buttons_.clear();
  covers_.clear();
  plates_.clear();
  readWallet();
  toast_ = {};
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    drawUi(i, view);
  }
  useClip(std::nullopt);
  liftCountdowns();
  if (toast_.age >= 0) {
    drawToast();
  }
  screen_.flush();
  drawing_ = nullptr;
  if (report_ != nullptr) {
    reportLayout();
  }
  SDL_RenderSetClipRect(screen_.renderer(), nullptr);
}

SDL_FRect ScenePainter::visiblePart(const UiBox& box) const {
  const SDL_FRect r = toOutput(box.canvas);
  SDL_FRect visible = area();
  if (box.clip) {
    const SDL_FRect c = toOutput(*box.clip);
    if (!SDL_IntersectFRect(&visible, &c, &visible)) {
      return {r.x, r.y, 0, 0};
    }
  }
  SDL_FRect part{};
  if (!SDL_IntersectFRect(&visible, &r, &part)) {
    return {r.x, r.y, 0, 0};
  }
  return part;
}

namespace {

bool isWithin(const engine::GameObject* inner, const engine::GameObject* outer) {
  for (const engine::GameObject* o = inner; o != nullptr; o = o->parent()) {
    if (o == outer) {
      return true;
    }
  }
  return false;
}

// Overlap of more than a couple of pixels each way (anti-aliased edges touch).
bool overlaps(const SDL_FRect& a, const SDL_FRect& b) {
  SDL_FRect both{};
  return SDL_IntersectFRect(&a, &b, &both) && both.w > 2 && both.h > 2;
}

bool containsPoint(const SDL_FRect& r, SDL_FPoint p) {
  return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

std::string nameOf(const engine::GameObject* o) {
  for (; o != nullptr; o = o->parent()) {
    if (!o->name().empty()) {
      return o->name();
    }
  }
  return "?";
}

}  // namespace

void ScenePainter::reportLayout() {
  // Hidden: something opaque of another subtree is drawn later over its middle (an alert card over
  // the screen, the header over rows scrolled beneath it, a lock cover over its row).
  auto hidden = [&](const Drawn& d) {
    const SDL_FPoint mid{d.rect.x + d.rect.w / 2, d.rect.y + d.rect.h / 2};
    for (const Drawn& c : covers_) {
      if (c.order > d.order && !isWithin(d.object, c.object) && !isWithin(c.object, d.object) &&
          containsPoint(c.rect, mid)) {
        return true;
      }
    }
    return false;
  };
  std::vector<const Drawn*> reachable;
  reachable.reserve(buttons_.size());
  for (const Drawn& b : buttons_) {
    if (b.rect.w > 0 && b.rect.h > 0 && !hidden(b)) {
      reachable.push_back(&b);
    }
  }
  for (std::size_t i = 0; i < reachable.size(); ++i) {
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
  for (const Drawn& t : texts_) {
    if (hidden(t)) {
      continue;
    }
    for (const Drawn* b : reachable) {
      if (b->order > t.order && !isWithin(t.object, b->object) && overlaps(t.rect, b->rect)) {
        report_->problems.push_back(nameOf(b->object) + " covers the text of " + nameOf(t.object));
      }
    }
    if (worldMoves_ && !onPlate(t)) {
      report_->problems.push_back(nameOf(t.object) + " is drawn straight over the moving world");
    }
  }
  // A button over a hint bubble or a label's plate that is not its own.
  for (const Drawn& plate : plates_) {
    if (hidden(plate)) {
      continue;
    }
    for (const Drawn* b : reachable) {
      if (b->order > plate.order && !isWithin(plate.object, b->object) &&
          !isWithin(b->object, plate.object) && overlaps(plate.rect, b->rect)) {
        report_->problems.push_back(nameOf(b->object) + " is drawn over " + nameOf(plate.object));
      }
    }
  }
}

bool ScenePainter::onPlate(const Drawn& text) const {
  // Something opaque drawn before the text and after the world, under the whole of its ink.
  for (int j = text.order; j >= 0; --j) {
    const auto* look = boxes_[static_cast<std::size_t>(j)].object->getComponent<engine::Renderer>();
    if (look == nullptr || !look->enabled() || look->material().color.a < 0.9f) {
      continue;
    }
    SDL_FRect under = visiblePart(boxes_[static_cast<std::size_t>(j)]);
    under = {under.x - 1, under.y - 1, under.w + 2, under.h + 2};
    if (text.rect.x >= under.x && text.rect.y >= under.y && text.rect.x + text.rect.w <= under.x + under.w &&
        text.rect.y + text.rect.h <= under.y + under.h) {
      return true;
    }
  }
  return false;
}

// ---- World --------------------------------------------------------------------------------------

void ScenePainter::drawWorld(const engine::Scene& scene) {
  struct Item {
    float depth;
    const engine::GameObject* object;
    const engine::Renderer* renderer;
  };
  std::vector<Item> items;
  worldMoves_ = false;
  const engine::Camera& camera = scene.camera();
  std::vector<const engine::GameObject*> stack;
  for (auto it = scene.roots().rbegin(); it != scene.roots().rend(); ++it) {
    stack.push_back(it->get());
  }
  while (!stack.empty()) {
    const engine::GameObject* o = stack.back();
    stack.pop_back();
    if (!o->activeSelf() || o->isDestroyed()) {
      continue;
    }
    for (std::size_t i = o->childCount(); i-- > 0;) {
      stack.push_back(o->child(i));
    }
    if (o->getComponent<engine::RectTransform>() != nullptr) {
      continue;
    }
    const auto* r = o->getComponent<engine::Renderer>();
    if (r == nullptr || !r->enabled()) {
      continue;
    }
    const Vec3 s = camera.worldToScreen(o->position());
    if (s.z <= camera.nearClip || !std::isfinite(s.x) || !std::isfinite(s.y)) {
      continue;
    }
    items.push_back({s.z, o, r});
    if (const auto* body = o->getComponent<engine::RigidBody>(); body != nullptr && !body->isKinematic()) {
      worldMoves_ = true;
    }
  }
  // Far first. The ground and the chest's body are big: compare by centre depth, which keeps the
  // field's few overlapping objects in a sensible order without a depth buffer.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.depth > b.depth; });
  for (const Item& item : items) {
    drawWorldObject(camera, *item.object, *item.renderer);
  }

  // Labels on world objects, centred on them, after the shapes.
  screen_.flush();
  for (const Item& item : items) {
    const auto* t = item.object->getComponent<engine::Text>();
    if (t == nullptr || !t->enabled()) {
      continue;
    }
    const SDL_FPoint p = toOutput(camera.worldToScreen(item.object->position()));
    const float wBox = 400 * frame_.k, hBox = t->fontSize * 1.6f * frame_.k;
    text_.draw(t->text, t->fontSize * frame_.k, t->bold, t->color.clamped(),
               {p.x - wBox / 2, p.y - hBox / 2, wBox, hBox}, t->alignment);
  }
}

void ScenePainter::drawWorldObject(const engine::Camera& camera, const engine::GameObject& object,
                                   const engine::Renderer& renderer) {
  switch (renderer.shape.kind) {
    case ShapeKind::Sphere:
      drawSphere(camera, object, renderer);
      break;
    case ShapeKind::Pumpkin:
      drawPumpkin(camera, object, renderer);
      break;
    case ShapeKind::Box:
    case ShapeKind::ChestCube:
    case ShapeKind::CandyPiece:
    case ShapeKind::Ground:
    case ShapeKind::ChestBody:
    case ShapeKind::ChestLid:
    default:
      // The world's boxes; a UI kind on a world object is drawn as a plain box too, which keeps
      // it visible rather than dropping it.
      drawBox(camera, object, renderer);
      break;
  }
}

void ScenePainter::drawBox(const engine::Camera& camera, const engine::GameObject& object,
                           const engine::Renderer& renderer) {
  const engine::Shape& shape = renderer.shape;
  const Vec3 half = shape.size.scaled(object.lossyScale()) * 0.5f;
  const engine::Quat rot = object.rotation();
  const Vec3 centre = object.position();
  std::array<Vec3, 8> world;
  std::array<SDL_FPoint, 8> screen{};
  for (int i = 0; i < 8; ++i) {
    const Vec3 local{(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z};
    world[static_cast<std::size_t>(i)] = centre + rot * local;
    const Vec3 s = camera.worldToScreen(world[static_cast<std::size_t>(i)]);
    if (s.z <= camera.nearClip * 0.5f) {
      return;  // crosses the camera plane: not worth a clipper here
    }
    screen[static_cast<std::size_t>(i)] = toOutput(s);
  }
  if (wobble_.object != nullptr && isWithinObject(&object, wobble_.object)) {
    const float c = std::cos(wobble_.angle), sn = std::sin(wobble_.angle);
    for (SDL_FPoint& p : screen) {
      const float dx = p.x - wobble_.pivot.x, dy = p.y - wobble_.pivot.y;
      p = {wobble_.pivot.x + dx * c - dy * sn, wobble_.pivot.y + dx * sn + dy * c};
    }
  }
  struct Face {
    std::array<int, 4> corners{};
    Vec3 normal;
  };
  static const std::array<Face, 6> kFaces = {{{{1, 3, 7, 5}, {1, 0, 0}},
                                              {{0, 4, 6, 2}, {-1, 0, 0}},
                                              {{2, 6, 7, 3}, {0, 1, 0}},
                                              {{0, 1, 5, 4}, {0, -1, 0}},
                                              {{4, 5, 7, 6}, {0, 0, 1}},
                                              {{0, 2, 3, 1}, {0, 0, -1}}}};
  const Vec3 forward = camera.rotation * Vec3{0, 0, 1};
  Color base = renderer.material().color.clamped();
  if (shape.kind == ShapeKind::ChestCube && isWhite(base)) {
    base = Color(0.62f, 0.36f, 0.18f);
  }
  const bool banded = shape.kind == ShapeKind::ChestCube || shape.kind == ShapeKind::ChestBody ||
                      shape.kind == ShapeKind::ChestLid;
  const Color band = isWhite(shape.secondary) ? palette::kGold : shape.secondary.clamped();
  // The faces seen, with their light in 1/64 steps.
  struct Seen {
    std::array<int, 4> corners;
    int light;
    bool top;
  };
  std::array<Seen, 6> seen{};
  int seenCount = 0;
  for (const Face& face : kFaces) {
    const Vec3 n = rot * face.normal;
    Vec3 faceCentre;
    for (int c : face.corners) {
      faceCentre += world[static_cast<std::size_t>(c)] * 0.25f;
    }
    const Vec3 view = camera.orthographic ? forward : faceCentre - camera.position;
    if (dot(n, view) >= 0) {
      continue;
    }
    const float light = 0.58f + 0.42f * std::max(0.0f, dot(n, kLight));
    seen[static_cast<std::size_t>(seenCount++)] = {face.corners, static_cast<int>(std::lround(light * 64)),
                                                   face.normal.y > 0};
  }
  const float rim = std::max(1.0f, 2.0f * frame_.worldScale);
  auto paint = [&](SDL_FPoint shift) {
    for (int f = 0; f < seenCount; ++f) {
      const Seen& face = seen[static_cast<std::size_t>(f)];
      const float light = static_cast<float>(face.light) / 64.0f;
      std::array<SDL_FPoint, 4> q{};
      for (int i = 0; i < 4; ++i) {
        const SDL_FPoint p = screen[static_cast<std::size_t>(face.corners[static_cast<std::size_t>(i)])];
        q[static_cast<std::size_t>(i)] = {p.x + shift.x, p.y + shift.y};
      }
      pen_->polygon(q, scaled(base, light));
      if (shape.kind == ShapeKind::Ground && face.top) {
        // A lighter lip along the front edge of the floor.
        const std::array<SDL_FPoint, 4> lip = {q[0], lerp(q[0], q[1], 0.15f), lerp(q[3], q[2], 0.15f), q[3]};
        pen_->polygon(lip, withAlpha(scaled(base, light * 1.2f), 0.8f));
      }
      if (banded) {
        // A metal band across the middle and a darker rim: a chest, not a crate.
        const std::array<SDL_FPoint, 4> vertical = {lerp(q[0], q[1], 0.42f), lerp(q[0], q[1], 0.58f),
                                                    lerp(q[3], q[2], 0.58f), lerp(q[3], q[2], 0.42f)};
        pen_->polygon(vertical, scaled(band, light));
        if (shape.kind == ShapeKind::ChestCube) {
          const std::array<SDL_FPoint, 4> horizontal = {lerp(q[0], q[3], 0.42f), lerp(q[1], q[2], 0.42f),
                                                        lerp(q[1], q[2], 0.58f), lerp(q[0], q[3], 0.58f)};
          pen_->polygon(horizontal, scaled(band, light));
        }
        for (int i = 0; i < 4; ++i) {
          pen_->line(q[static_cast<std::size_t>(i)], q[static_cast<std::size_t>((i + 1) % 4)], rim,
                     scaled(base, light * 0.6f), false);
        }
      }
    }
  };
  if (!banded) {
    // Floors, walls and candy pieces: plain quads, cheap to draw (big ones are filled in rows), and
    // the pieces of a burst spin too fast for their pictures to be met again.
    paint({0, 0});
    return;
  }
  // A chest's look is its outline on screen: corners relative to its centre, to the pixel, with
  // the seen faces and their light. A tumbling cube meets the same few pictures over and over.
  const SDL_FPoint middle = toOutput(camera.worldToScreen(centre));
  const float mx = std::round(middle.x), my = std::round(middle.y);
  float x0 = mx, y0 = my, x1 = mx, y1 = my;
  LookKey key;
  key << 'c' << shape.kind << base << band << rim << seenCount;
  for (SDL_FPoint& p : screen) {
    p = {std::round(p.x - mx) + mx, std::round(p.y - my) + my};
    key << static_cast<std::int16_t>(p.x - mx) << static_cast<std::int16_t>(p.y - my);
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  for (int f = 0; f < seenCount; ++f) {
    key << static_cast<std::int8_t>(seen[static_cast<std::size_t>(f)].corners[0])
        << seen[static_cast<std::size_t>(f)].light;
  }
  const float pad = std::ceil(rim) + 1;
  drawLook(key, {x0 - pad, y0 - pad, x1 - x0 + 2 * pad, y1 - y0 + 2 * pad}, 0, [&](SDL_FRect box) {
    paint({box.x - (x0 - pad), box.y - (y0 - pad)});
  });
}

// A round world object's look is drawn in a square picture centred on it, wide enough for the
// shadow below and the stem above at any turn.
void ScenePainter::drawSphere(const engine::Camera& camera, const engine::GameObject& object,
                              const engine::Renderer& renderer) {
  const Vec3 scale = object.lossyScale();
  const float r = renderer.shape.radius * std::max(std::abs(scale.x), std::abs(scale.y));
  const Vec3 centre = object.position();
  const Vec3 right = camera.rotation * Vec3{1, 0, 0};
  const SDL_FPoint c = toOutput(camera.worldToScreen(centre));
  const SDL_FPoint e = toOutput(camera.worldToScreen(centre + right * r));
  // Half-pixel steps of size: no visible jump as the ball nears or leaves the camera.
  const float pr = std::round(std::hypot(e.x - c.x, e.y - c.y) * 2.0f) * 0.5f;
  if (pr < 0.5f) {
    return;
  }
  const Color base = renderer.material().color.clamped();
  const float half = std::ceil(pr * 1.2f) + 2.0f;
  LookKey key;
  key << 's' << pr << base;
  drawLook(key, {std::round(c.x) - half, std::round(c.y) - half, 2 * half, 2 * half}, 0, [&](SDL_FRect box) {
    const SDL_FPoint m{box.x + half, box.y + half};
    pen_->ellipse({m.x, m.y + pr * 0.92f}, pr * 0.9f, pr * 0.22f, 0, palette::kShadow,
                  withAlpha(palette::kShadow, 0));
    pen_->ellipse(m, pr, pr, 0, mixed(base, Color::white(), 0.55f), scaled(base, 0.55f), {-0.35f, -0.4f});
    pen_->ellipse({m.x - pr * 0.38f, m.y - pr * 0.42f}, pr * 0.22f, pr * 0.14f, -0.6f,
                  withAlpha(Color::white(), 0.7f), withAlpha(Color::white(), 0.0f));
  });
}

void ScenePainter::drawPumpkin(const engine::Camera& camera, const engine::GameObject& object,
                               const engine::Renderer& renderer) {
  const Vec3 scale = object.lossyScale();
  const float r = renderer.shape.radius * std::max(std::abs(scale.x), std::abs(scale.y));
  const Vec3 centre = object.position();
  const engine::Quat rot = object.rotation();
  const Vec3 right = camera.rotation * Vec3{1, 0, 0};
  const SDL_FPoint c = toOutput(camera.worldToScreen(centre));
  const SDL_FPoint e = toOutput(camera.worldToScreen(centre + right * r));
  const float pr = std::round(std::hypot(e.x - c.x, e.y - c.y) * 2.0f) * 0.5f;
  if (pr < 0.5f) {
    return;
  }
  // The pumpkin's own up axis on screen gives its turn; its spin about that axis slides the ribs.
  // Both are kept in steps (5° of turn, a seventh of the sway) so that a field of tumbling
  // pumpkins shares a bounded set of pictures; the steps are too small to see at this size.
  const SDL_FPoint up = toOutput(camera.worldToScreen(centre + rot * Vec3{0, r, 0}));
  constexpr float kTurnStep = kPi / 36;
  const int turnStep = static_cast<int>(std::lround(std::atan2(up.x - c.x, -(up.y - c.y)) / kTurnStep)) % 72;
  const float angle = static_cast<float>(turnStep) * kTurnStep;  // 0 when upright
  const Vec3 front = rot * Vec3{0, 0, -1};
  const int swayStep = static_cast<int>(std::lround(3.0f * std::sin(std::atan2(front.x, -front.z))));
  const float sway = 0.1f * static_cast<float>(swayStep);

  Color base = renderer.material().color.clamped();
  if (isWhite(base)) {
    base = palette::kPumpkin;
  }
  const Color stemColour =
      isWhite(renderer.shape.secondary) ? palette::kStem : renderer.shape.secondary.clamped();
  const float half = std::ceil(pr * 1.35f) + 2.0f;
  LookKey key;
  key << 'p' << pr << (turnStep + 72) % 72 << swayStep << base << stemColour;
  drawLook(key, {std::round(c.x) - half, std::round(c.y) - half, 2 * half, 2 * half}, 0, [&](SDL_FRect box) {
    const SDL_FPoint m{box.x + half, box.y + half};
    const float ca = std::cos(angle), sa = std::sin(angle);
    auto place = [&](float lx, float ly) {
      return SDL_FPoint{m.x + lx * ca - ly * sa, m.y + lx * sa + ly * ca};
    };
    const float ry = pr * 0.8f;
    // Five ribs spread across the body, back ones first; the sway moves them so the pumpkin turns.
    std::array<float, 5> offsets{};
    for (int i = 0; i < 5; ++i) {
      offsets[static_cast<std::size_t>(i)] = std::sin(static_cast<float>(i - 2) * 0.62f + sway) * 0.56f;
    }
    std::array<int, 5> order = {0, 4, 1, 3, 2};
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return std::abs(offsets[static_cast<std::size_t>(a)]) > std::abs(offsets[static_cast<std::size_t>(b)]);
    });
    for (int i : order) {
      const float off = offsets[static_cast<std::size_t>(i)];
      const float depth = 1.0f - std::abs(off);  // front ribs lighter
      pen_->ellipse(place(off * pr, 0), pr * 0.5f, ry, angle,
                    mixed(base, Color(1, 0.85f, 0.4f), 0.35f * depth), scaled(base, 0.62f + 0.2f * depth),
                    {-0.2f, -0.3f});
    }
    // Stem and leaf.
    const std::array<SDL_FPoint, 4> stem = {place(-pr * 0.09f, -ry * 0.82f), place(pr * 0.09f, -ry * 0.82f),
                                            place(pr * 0.14f, -ry * 1.18f), place(-pr * 0.02f, -ry * 1.2f)};
    pen_->polygon(stem, stemColour);
    pen_->ellipse(place(pr * 0.3f, -ry * 0.98f), pr * 0.2f, pr * 0.08f, angle - 0.5f,
                  scaled(palette::kStem, 1.3f), palette::kStem);
  });
}

void ScenePainter::drawLook(LookKey& key, SDL_FRect r, int margin,
                            const std::function<void(SDL_FRect)>& paint) {
  const float x0 = std::round(r.x), y0 = std::round(r.y);
  const float w = std::round(r.x + r.w) - x0, h = std::round(r.y + r.h) - y0;
  if (w <= 0 || h <= 0) {
    return;
  }
  const float m = static_cast<float>(margin);
  const float pictureW = w + 2 * m, pictureH = h + 2 * m;
  // Screen-sized backgrounds fill faster as plain rectangles than they copy with blending.
  const bool worthKeeping = pictureW * pictureH <= 0.3f * frame_.outW * frame_.outH;
  if (cacheLooks_ && worthKeeping) {
    // The picture's size is part of what it looks like: two buttons alike but for their width
    // must never share one.
    key << frame_.k << margin << static_cast<std::int32_t>(w) << static_cast<std::int32_t>(h);
    screen_.flush();  // what is already queued lies beneath the copy
    SDL_Point painted{};
    const bool drawn = looks_.draw(
        key, static_cast<int>(pictureW), static_cast<int>(pictureH), static_cast<int>(x0 - m),
        static_cast<int>(y0 - m),
        [&](Primitives& picture) {
          pen_ = &picture;
          paint({m, m, w, h});
          pen_ = &screen_;
        },
        &painted);
    pen_ = &screen_;
    if (drawn && report_ != nullptr &&
        (painted.x != static_cast<int>(pictureW) || painted.y != static_cast<int>(pictureH))) {
      report_->problems.push_back(nameOf(drawing_) + " is drawn from a " + std::to_string(painted.x) + "x" +
                                  std::to_string(painted.y) + " picture in a " +
                                  std::to_string(static_cast<int>(pictureW)) + "x" +
                                  std::to_string(static_cast<int>(pictureH)) + " place");
    }
    if (drawn) {
      return;
    }
  }
  paint({x0, y0, w, h});
}

// ---- UI -----------------------------------------------------------------------------------------

void ScenePainter::useClip(const std::optional<engine::Rect>& clip) {
  const auto same = [](const engine::Rect& a, const engine::Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  };
  if (clip.has_value() == clip_.has_value() && (!clip || same(*clip, *clip_))) {
    return;
  }
  screen_.flush();  // queued shapes belong to the old clip
  clip_ = clip;
  SDL_FRect f = area();
  if (clip) {
    const SDL_FRect c = toOutput(*clip);
    if (!SDL_IntersectFRect(&f, &c, &f)) {
      f = {f.x, f.y, 0, 0};
    }
  }
  const int x0 = static_cast<int>(std::round(f.x)), y0 = static_cast<int>(std::round(f.y));
  const SDL_Rect r{x0, y0, std::max(0, static_cast<int>(std::round(f.x + f.w)) - x0),
                   std::max(0, static_cast<int>(std::round(f.y + f.h)) - y0)};
  SDL_RenderSetClipRect(screen_.renderer(), &r);
}

void ScenePainter::readWallet() {
  // The player's amounts, from the plates that show one beside a currency icon.
  wallet_.clear();
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const engine::GameObject& icon = *boxes_[i].object;
    const auto* r = icon.getComponent<engine::Renderer>();
    if (r == nullptr || r->shape.kind != ShapeKind::Icon || r->shape.icon.empty() ||
        icon.parent() == nullptr) {
      continue;
    }
    const engine::GameObject& plate = *icon.parent();
    for (std::size_t c = 0; c < plate.childCount(); ++c) {
      const auto* t = plate.child(c)->getComponent<engine::Text>();
      if (t == nullptr || !plate.child(c)->activeSelf()) {
        continue;
      }
      const auto amount = parseAmount(t->text);
      const auto value = amount ? plainValue(*amount) : std::nullopt;
      if (value) {
        wallet_[r->shape.icon] = *value;
      }
    }
  }
}

std::optional<bool> ScenePainter::affordable(const engine::GameObject& priceText) const {
  const auto* t = priceText.getComponent<engine::Text>();
  const auto amount = t != nullptr ? parseAmount(t->text) : std::nullopt;
  const auto price = amount ? plainValue(*amount) : std::nullopt;
  const auto coins = wallet_.find("coin");
  if (!price || coins == wallet_.end()) {
    return std::nullopt;
  }
  return coins->second >= *price;
}

// A plate for a text that has nothing to say yet (a chest's type and candy before it opens):
// an empty plate looks broken, so it waits unseen until its text arrives.
bool ScenePainter::waitingPlate(const engine::GameObject& plate, const engine::Renderer& look) {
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
      if (t->text.find_first_not_of(' ') != std::string::npos) {
        return false;
      }
      texts = true;
    }
  }
  return texts;
}

// A price on a lock: the text of a button that is the way out of a lock cover.
const engine::GameObject* ScenePainter::lockPriceOf(const engine::GameObject& button) {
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

bool ScenePainter::hiddenAfter(std::size_t index, SDL_FPoint p) const {
  const engine::GameObject* self = boxes_[index].object;
  for (std::size_t j = index + 1; j < boxes_.size(); ++j) {
    if ((roles_[j] & kCover) == 0 || isWithin(boxes_[j].object, self)) {
      continue;
    }
    if (containsPoint(visiblePart(boxes_[j]), p)) {
      return true;
    }
  }
  return false;
}

SDL_FRect ScenePainter::drawnPart(std::size_t index) const {
  SDL_FRect r = visiblePart(boxes_[index]);
  const auto* renderer = boxes_[index].object->getComponent<engine::Renderer>();
  if (renderer != nullptr && renderer->enabled() && renderer->shape.kind == ShapeKind::Vehicle) {
    // A vehicle stands on its rectangle's bottom edge; the air above its roof is free.
    const float air = toOutput(boxes_[index].canvas).h * 0.14f;
    r.y += air;
    r.h = std::max(0.0f, r.h - air);
  }
  return r;
}

SDL_FRect ScenePainter::keepClear(std::size_t index, SDL_FRect box) const {
  if (hiddenAfter(index, {box.x + box.w / 2, box.y + box.h / 2})) {
    return box;
  }
  const engine::GameObject* self = boxes_[index].object;
  for (std::size_t j = index + 1; j < boxes_.size(); ++j) {
    const bool own = isWithin(boxes_[j].object, self);
    if ((roles_[j] & kButton) == 0 && !(own && (roles_[j] & kSolid) != 0)) {
      continue;
    }
    const SDL_FRect r = drawnPart(j);
    if (!overlaps(r, box)) {
      continue;
    }
    // What is left of the box on each side of the control; the largest part keeps the text.
    const float gap = 4 * frame_.k;
    const std::array<SDL_FRect, 4> parts = {
        SDL_FRect{box.x, box.y, box.w, r.y - gap - box.y},
        SDL_FRect{box.x, r.y + r.h + gap, box.w, box.y + box.h - (r.y + r.h + gap)},
        SDL_FRect{box.x, box.y, r.x - gap - box.x, box.h},
        SDL_FRect{r.x + r.w + gap, box.y, box.x + box.w - (r.x + r.w + gap), box.h}};
    const SDL_FRect* best = nullptr;
    for (const SDL_FRect& part : parts) {
      if (part.w > 0 && part.h > 0 && (best == nullptr || part.w * part.h > best->w * best->h)) {
        best = &part;
      }
    }
    if (best != nullptr) {
      box = *best;
    }
  }
  return box;
}

namespace {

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
      r != nullptr && r->shape.kind == ShapeKind::Vehicle) {
    return "Sell";
  }
  return "";
}

}  // namespace

std::optional<SDL_FRect> ScenePainter::calloutTarget(std::size_t index) const {
  // The bubble's own button names the control it is about ("Tap Upgrade" -> "Upgrade").
  const engine::GameObject* self = boxes_[index].object;
  std::string action;
  for (std::size_t j = index + 1; j < boxes_.size() && isWithin(boxes_[j].object, self); ++j) {
    if ((roles_[j] & kButton) != 0) {
      action = lowered(captionOf(*boxes_[j].object));
      break;
    }
  }
  if (action.empty()) {
    return std::nullopt;
  }
  const SDL_FRect bubble = toOutput(boxes_[index].canvas);
  const SDL_FPoint mid{bubble.x + bubble.w / 2, bubble.y + bubble.h / 2};
  std::optional<SDL_FRect> best;
  float bestDistance = 0;
  for (std::size_t j = 0; j < boxes_.size(); ++j) {
    if ((roles_[j] & kButton) == 0 || isWithin(boxes_[j].object, self)) {
      continue;
    }
    const engine::GameObject& o = *boxes_[j].object;
    const auto* b = o.getComponent<engine::Button>();
    const std::string op = lowered(b->op());
    const bool named = lowered(captionOf(o)) == action || (!op.empty() && op.rfind(action, 0) == 0);
    if (!named) {
      continue;
    }
    const SDL_FRect r = drawnPart(j);
    // A locked one of the same name (another level's) is not what the hint asks for.
    if (report_ != nullptr && b->interactable() && r.w > 0 && r.h > 0 && overlaps(bubble, r)) {
      report_->problems.push_back(nameOf(self) + " covers " + nameOf(&o) + ", the control it asks for");
    }
    if (!b->pressable()) {
      continue;
    }
    if (r.w <= 0 || r.h <= 0) {
      continue;
    }
    // One the bubble itself covers cannot be pointed at (its own button does what it would).
    if (containsPoint(bubble, {r.x + r.w / 2, r.y + r.h / 2})) {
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

ScenePainter::Tail ScenePainter::tailTowards(std::size_t index, SDL_FRect r, SDL_FRect target) const {
  Tail tail;
  const float t = std::min(r.w, r.h) * 0.25f;
  const SDL_FPoint c{target.x + target.w / 2, target.y + target.h / 2};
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
  float length = std::clamp(distance - 4 * frame_.k, t * 0.8f, t * 2.5f);
  // It stops short of any other control on its way (the ring marks the one meant).
  const SDL_FPoint base = tail.side == 0   ? SDL_FPoint{r.x + tail.along, r.y + r.h}
                          : tail.side == 1 ? SDL_FPoint{r.x + tail.along, r.y}
                          : tail.side == 2 ? SDL_FPoint{r.x, r.y + tail.along}
                                           : SDL_FPoint{r.x + r.w, r.y + tail.along};
  const SDL_FPoint dir = tail.side == 0   ? SDL_FPoint{0, 1}
                         : tail.side == 1 ? SDL_FPoint{0, -1}
                         : tail.side == 2 ? SDL_FPoint{-1, 0}
                                          : SDL_FPoint{1, 0};
  const engine::GameObject* self = boxes_[index].object;
  for (std::size_t j = 0; j < boxes_.size(); ++j) {
    if ((roles_[j] & kButton) == 0 || isWithin(boxes_[j].object, self)) {
      continue;
    }
    const SDL_FRect o = drawnPart(j);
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
    length = std::min(length, std::max(t * 0.5f, gapTo - 3 * frame_.k));
  }
  tail.length = std::round(length);
  return tail;
}

void ScenePainter::drawUi(std::size_t index, const SceneView& view) {
  const UiBox& box = boxes_[index];
  const engine::GameObject& object = *box.object;
  const SDL_FRect r = toOutput(box.canvas);
  useClip(box.clip);
  {
    // Nothing of an element far outside the frame or its viewport can show (scrolled-away rows).
    SDL_FRect visible = area();
    if (box.clip) {
      const SDL_FRect c = toOutput(*box.clip);
      SDL_FRect both{};
      if (!SDL_IntersectFRect(&visible, &c, &both)) {
        return;
      }
      visible = both;
    }
    const float reach = 24 * frame_.k + 0.3f * std::min(r.w, r.h);
    const SDL_FRect around{r.x - reach, r.y - reach, r.w + 2 * reach, r.h + 2 * reach};
    if (!SDL_HasIntersectionF(&visible, &around)) {
      return;
    }
  }
  drawing_ = &object;
  const int order = static_cast<int>(index);
  if (report_ != nullptr) {
    if ((roles_[index] & kButton) != 0) {
      buttons_.push_back({&object, drawnPart(index), order});
    }
    if ((roles_[index] & kCover) != 0) {
      covers_.push_back({&object, visiblePart(box), order});
    }
    if (const auto* look = object.getComponent<engine::Renderer>();
        look != nullptr && look->enabled() &&
        (look->shape.kind == ShapeKind::Callout || look->shape.kind == ShapeKind::Label)) {
      plates_.push_back({&object, visiblePart(box), order});
    }
  }
  const engine::Button* button = buttonOf(object);
  const bool pressed =
      button != nullptr && view.pressedObject != 0 && button->gameObject().id() == view.pressedObject;
  if (const auto* renderer = object.getComponent<engine::Renderer>();
      renderer != nullptr && renderer->enabled() && !waitingPlate(object, *renderer)) {
    tail_ = {};
    std::optional<SDL_FRect> target;
    if (renderer->shape.kind == ShapeKind::Callout) {
      target = calloutTarget(index);
      if (target) {
        tail_ = tailTowards(index, r, *target);
      }
    }
    drawShapeUi(*renderer, r, object.getComponent<engine::Button>(), pressed, view);
    if (target) {
      // The control itself is ringed in the bubble's colour, so the hint reads even where
      // another control stands between them.
      const Color ring = isWhite(renderer->shape.secondary) ? palette::kCandyPink : renderer->shape.secondary;
      const float w = std::max(2.0f, 6 * frame_.k), pad = 2 * w;
      pen_->roundedFrame({target->x - pad, target->y - pad, target->w + 2 * pad, target->h + 2 * pad},
                         std::min(target->h, target->w) * 0.3f + pad, w, ring.clamped());
    }
    if (renderer->shape.kind == ShapeKind::Vehicle) {
      const auto* sell = object.getComponent<engine::Button>();
      const auto* animator = object.getComponent<engine::Animator>();
      if (sell != nullptr && animator != nullptr) {
        drawVehicleState(r, *sell, *animator, view.seconds);
      }
    }
    const engine::GameObject* price =
        button != nullptr && button->pressable() && renderer->shape.kind == ShapeKind::ButtonFace
            ? lockPriceOf(object)
            : nullptr;
    if (price != nullptr && affordable(*price).value_or(false)) {
      // The way out of a lock, once it can be paid: a glow that breathes around it.
      {
        const float glow = 0.5f + 0.5f * std::sin(static_cast<float>(view.seconds) * 4.0f);
        const float w = std::max(2.0f, 7 * frame_.k), pad = w * (1.2f + glow);
        pen_->roundedFrame({r.x - pad, r.y - pad, r.w + 2 * pad, r.h + 2 * pad}, r.h * 0.3f + pad, w,
                           withAlpha(palette::kGold, 0.55f + 0.35f * glow));
      }
    }
  } else if (const auto* own = object.getComponent<engine::Button>(); own != nullptr) {
    // A button without a face of its own (a vehicle, a chest): darken it while held or unusable.
    const ButtonLook look = buttonLook(*own, pressed);
    if (look == ButtonLook::Pressed) {
      pen_->roundedRect(r, 12 * frame_.k, withAlpha(palette::kInk, 0.15f), withAlpha(palette::kInk, 0.15f));
    }
  }
  if (const auto* slider = object.getComponent<engine::Slider>(); slider != nullptr && slider->enabled()) {
    drawSliderBox(index, r, *slider);
  }
  const engine::Text* t = object.getComponent<engine::Text>();
  const AmountWatch::Shown amount =
      t != nullptr && t->enabled() ? amounts_.see(object.id(), t->text) : AmountWatch::Shown{};
  if (t != nullptr && t->enabled() && !amount.text.empty()) {
    Color c = t->color.clamped();
    float nudge = 0;
    if (button != nullptr) {
      const ButtonLook look = buttonLook(*button, pressed);
      if (look == ButtonLook::Disabled || look == ButtonLook::Locked) {
        c = withAlpha(c, c.a * 0.55f);
      }
      if (look == ButtonLook::Pressed) {
        nudge = 4 * frame_.k;
      }
    }
    const float pad = std::min(16 * frame_.k, r.w * 0.05f);
    screen_.flush();
    // Clear of the controls drawn over it (a tick box at the row's end, a button across its edge).
    SDL_FRect textBox = keepClear(index, {r.x + pad, r.y, r.w - 2 * pad, r.h});
    textBox.y += nudge;
    // A price on a lock shows its coin, and is dimmed while the coins do not reach it (a tap
    // still answers with the game's own message).
    const engine::GameObject* parent = object.parent();
    const engine::Button* parentButton = parent != nullptr ? parent->getComponent<engine::Button>() : nullptr;
    const bool lockPrice = parentButton != nullptr && parentButton->pressable() &&
                           lockPriceOf(*parent) == &object && parseAmount(amount.text).has_value();
    float coin = 0;
    if (lockPrice) {
      coin = std::min(textBox.h * 0.55f, textBox.w * 0.25f);
      textBox.x += coin * 0.6f;
      textBox.w -= coin * 0.6f;
      if (!affordable(object).value_or(true)) {
        c = withAlpha(c, c.a * 0.5f);
      }
    }
    const TextDrawn drawn =
        text_.draw(amount.text, t->fontSize * frame_.k, t->bold, c, textBox, t->alignment);
    if (lockPrice && drawn.area.w > 0) {
      const float s = std::min(coin, drawn.area.h * 0.8f);
      const SDL_FRect icon{drawn.area.x - s * 1.15f, drawn.area.y + (drawn.area.h - s) / 2, s, s};
      drawIcon("coin", icon,
               affordable(object).value_or(true) ? Color::white() : withAlpha(palette::kGold, 0.5f));
      screen_.flush();
    }
    if (report_ != nullptr) {
      reportText(box, t->text, textBox, drawn, order);
    }
    if (amount.gainAge >= 0 || amount.burstAge >= 0) {
      drawGain(amount, drawn, t->fontSize * frame_.k);
    }
    if (amount.toastAge >= 0) {
      // Told again in the middle of the screen, with the plate's own icon: the candy a candy game
      // brought, as the economy screen comes back.
      toast_ = {amount.gain, "", amount.toastAge};
      if (parent != nullptr) {
        for (std::size_t i = 0; i < parent->childCount(); ++i) {
          const auto* look = parent->child(i)->getComponent<engine::Renderer>();
          if (look != nullptr && look->shape.kind == ShapeKind::Icon) {
            toast_.icon = look->shape.icon;
          }
        }
      }
    }
  }
}

void ScenePainter::drawGain(const AmountWatch::Shown& amount, const TextDrawn& drawn, float pixelSize) {
  const SDL_FRect a = drawn.area;
  const SDL_FPoint mid{a.x + a.w / 2, a.y + a.h / 2};
  if (amount.burstAge >= 0) {
    // Sparks flying out from the amount as it appears.
    const float t = amount.burstAge;
    for (int i = 0; i < 12; ++i) {
      const float angle = 2 * kPi * static_cast<float>(i) / 12 + 0.3f;
      const float reach = (0.6f + 1.4f * t) * std::max(a.w, a.h) * (i % 2 == 0 ? 0.7f : 0.55f);
      pen_->circle({mid.x + std::cos(angle) * reach, mid.y + std::sin(angle) * reach * 0.7f},
                   std::max(1.5f, pixelSize * 0.12f * (1 - t)), withAlpha(palette::kGold, 1 - t));
    }
    screen_.flush();
  }
  if (amount.gainAge >= 0) {
    // "+N" rising from the amount and fading.
    const float t = amount.gainAge;
    const float size = std::max(8.0f, pixelSize * 0.8f);
    const float rise = size * (0.6f + 1.4f * t);
    SDL_FRect pop{a.x - size * 2, a.y - rise - size * 0.3f, a.w + size * 4, size * 1.3f};
    if (a.y - size * 2.3f < frame_.oy) {
      // No room above (an amount at the screen's top edge): it sinks below the amount instead.
      pop.y = a.y + a.h + rise - size;
    }
    const TextDrawn shown = text_.draw(amount.gain, size, true, withAlpha(palette::kGain, 1 - t * t), pop,
                                       engine::TextAlign::Center);
    if (report_ != nullptr && shown.area.w > 0 &&
        (shown.area.y < frame_.oy || shown.area.y + shown.area.h > frame_.oy + frame_.outH)) {
      report_->problems.push_back("the \"" + amount.gain + "\" of " + nameOf(drawing_) +
                                  " is cut by the screen's edge");
    }
  }
}

void ScenePainter::drawToast() {
  // A card where the header meets the list, that neither blocks nor waits: in, held, out.
  const float t = toast_.age;
  const float fade = t < 0.1f ? t / 0.1f : t > 0.8f ? (1 - t) / 0.2f : 1.0f;
  const float w = 520 * frame_.k, h = 150 * frame_.k;
  const SDL_FRect card{frame_.ox + (frame_.outW - w) / 2,
                       frame_.oy + frame_.outH * 0.385f - h / 2 - (1 - fade) * 20 * frame_.k, w, h};
  pen_->roundedRect({card.x, card.y + 8 * frame_.k, card.w, card.h}, h / 2,
                    withAlpha(palette::kShadow, palette::kShadow.a * fade),
                    withAlpha(palette::kShadow, palette::kShadow.a * fade));
  pen_->roundedRect(card, h / 2, withAlpha(Color(1, 0.98f, 0.92f), 0.96f * fade),
                    withAlpha(Color(0.98f, 0.92f, 0.85f), 0.96f * fade));
  pen_->roundedFrame(card, h / 2, std::max(2.0f, 5 * frame_.k), withAlpha(palette::kGain, fade));
  const float s = h * 0.55f;
  SDL_FRect label{card.x + h * 0.4f, card.y, card.w - h * 0.8f, card.h};
  if (!toast_.icon.empty()) {
    drawIcon(toast_.icon, {card.x + h * 0.35f, card.y + (h - s) / 2, s, s}, Color::white());
    label.x += s * 0.8f;
    label.w -= s * 0.8f;
  }
  screen_.flush();
  text_.draw(toast_.gain, h * 0.45f, true, withAlpha(palette::kGain, fade), label, engine::TextAlign::Center);
}

void ScenePainter::drawVehicleState(SDL_FRect r, const engine::Button& sell, const engine::Animator& animator,
                                    double seconds) {
  // Its trip is the scene's to show (a bar in its row); here only the parked vehicle's offer.
  if (!sell.pressable() || animator.isPlaying()) {
    return;
  }
  // Parked and ready: a "Sell" tag on its side says a tap sends it out.
  const float pulse = 1.0f + 0.04f * std::sin(static_cast<float>(seconds) * 5.0f);
  const float w = r.w * 0.36f * pulse, h = r.h * 0.26f * pulse;
  const SDL_FRect tag{r.x + r.w * 0.33f - w / 2, r.y + r.h * 0.5f - h / 2, w, h};
  pen_->roundedRect(tag, h / 2, mixed(palette::kGain, Color::white(), 0.15f), scaled(palette::kGain, 0.85f));
  screen_.flush();
  text_.draw("Sell", h * 0.62f, true, Color::white(), inset(tag, h * 0.1f), engine::TextAlign::Center);
}

SDL_FRect ScenePainter::inkOf(SDL_FRect shown, const TextDrawn& drawn) {
  // A line's picture keeps room above the capitals and below the descenders; a control that
  // only reaches into that room does not touch the letters.
  const float room = drawn.pixelSize * 0.18f;
  const float top = std::max(shown.y, drawn.area.y + room);
  const float bottom = std::min(shown.y + shown.h, drawn.area.y + drawn.area.h - room * 0.5f);
  return {shown.x, top, shown.w, std::max(0.0f, bottom - top)};
}

void ScenePainter::reportText(const UiBox& box, const std::string& text, SDL_FRect textBox,
                              const TextDrawn& drawn, int order) {
  const std::string who = nameOf(box.object) + " (\"" + text + "\")";
  if (!drawn.fits) {
    report_->problems.push_back(who + " does not fit its " + std::to_string(static_cast<int>(textBox.w)) +
                                "x" + std::to_string(static_cast<int>(textBox.h)) + " box");
  }
  if (drawn.area.w <= 0) {
    return;
  }
  SDL_FRect visible = area();
  if (box.clip) {
    const SDL_FRect c = toOutput(*box.clip);
    if (!SDL_IntersectFRect(&visible, &c, &visible)) {
      return;
    }
  }
  SDL_FRect shown{};
  if (SDL_IntersectFRect(&visible, &drawn.area, &shown)) {
    texts_.push_back({box.object, inkOf(shown, drawn), order});
  }
  // Cut by the edge of what shows. Scroll content is exempt: rows run past its viewport on purpose.
  if (box.clip.has_value()) {
    return;
  }
  visible = area();
  if (!SDL_IntersectFRect(&visible, &drawn.area, &shown) || shown.w + 1 < drawn.area.w ||
      shown.h + 1 < drawn.area.h) {
    report_->problems.push_back(who + " is cut by the edge of the screen");
  }
}

void ScenePainter::drawShapeUi(const engine::Renderer& renderer, SDL_FRect r, const engine::Button* button,
                               bool pressed, const SceneView& view) {
  const engine::Shape& shape = renderer.shape;
  const std::optional<ButtonLook> look =
      button != nullptr ? std::optional<ButtonLook>(buttonLook(*button, pressed)) : std::nullopt;
  constexpr int kSpinnerDots = 12;
  const int lead =
      shape.kind == ShapeKind::Spinner
          ? static_cast<int>(std::fmod(std::max(0.0, view.seconds), 1.0) * kSpinnerDots) % kSpinnerDots
          : 0;
  LookKey key;
  key << 'u' << shape.kind << std::lround(shape.cornerRadius * 4) << renderer.material().color
      << shape.secondary << shape.variant << shape.icon
      << static_cast<int>(look.value_or(ButtonLook::Pressable)) << look.has_value() << lead;
  // Room for what a look draws outside its rectangle: drop shadows and pressed depths below,
  // a callout's tail on any side.
  float margin = std::max(2.0f, 8 * frame_.k) + 2;
  if (shape.kind == ShapeKind::Callout) {
    key << tail_.side << tail_.along << tail_.length;
    margin += tail_.length + 6 * frame_.k;
  }
  drawLook(key, r, static_cast<int>(std::ceil(margin)),
           [&](SDL_FRect box) { paintShapeUi(renderer, box, button, look, lead); });
}

void ScenePainter::paintShapeUi(const engine::Renderer& renderer, SDL_FRect r, const engine::Button* button,
                                std::optional<ButtonLook> look, int spinnerLead) {
  const engine::Shape& shape = renderer.shape;
  const Color color = renderer.material().color.clamped();
  const float corner = shape.cornerRadius * frame_.k;
  const Color secondary = shape.secondary.clamped();
  switch (shape.kind) {
    case ShapeKind::Panel:
      pen_->roundedRect(r, corner, scaled(color, 1.06f), scaled(color, 0.9f));
      break;
    case ShapeKind::Card: {
      const float lift = 8 * frame_.k;
      pen_->roundedRect({r.x, r.y + lift, r.w, r.h}, corner,
                        withAlpha(palette::kShadow, palette::kShadow.a * color.a),
                        withAlpha(palette::kShadow, palette::kShadow.a * color.a));
      pen_->roundedRect(r, corner, scaled(color, 1.08f), scaled(color, 0.9f));
      pen_->roundedFrame(r, corner, std::max(1.0f, 4 * frame_.k), withAlpha(secondary, 0.45f * color.a));
      break;
    }
    case ShapeKind::ButtonFace:
      drawButtonFace(r, corner, color, look.value_or(ButtonLook::Pressable));
      break;
    case ShapeKind::Label:
      pen_->roundedRect(r, corner > 0 ? corner : r.h * 0.5f, scaled(color, 1.04f), scaled(color, 0.94f));
      break;
    case ShapeKind::Bar:
      pen_->roundedRect(r, r.h * 0.5f, scaled(color, 0.85f), color);
      break;
    case ShapeKind::Icon:
      drawIcon(shape.icon, r, color);
      break;
    case ShapeKind::Cover: {
      const Color tint = isWhite(color) ? palette::kCoverTint : color;
      pen_->roundedRect(r, corner, tint, scaled(tint, 0.85f));
      // The price and any padlock are the cover's own children; a padlock can also be asked for.
      if (shape.icon == "lock") {
        const float s = std::min(r.h * 0.45f, r.w * 0.2f);
        drawLock({r.x + r.w * 0.12f - s * 0.5f, r.y + (r.h - s) * 0.5f, s, s});
      }
      break;
    }
    case ShapeKind::Callout:
      drawCallout(r, corner, color, secondary, tail_);
      break;
    case ShapeKind::Spinner:
      drawSpinner(r, color, spinnerLead);
      break;
    case ShapeKind::Tick: {
      const SDL_FRect s = inset(squareIn(r), squareIn(r).w * 0.12f);
      const float w = s.w * 0.16f;
      const SDL_FPoint a{s.x + s.w * 0.08f, s.y + s.h * 0.55f}, b{s.x + s.w * 0.4f, s.y + s.h * 0.85f},
          c{s.x + s.w * 0.92f, s.y + s.h * 0.15f};
      pen_->line(a, b, w, color);
      pen_->line(b, c, w, color);
      break;
    }
    case ShapeKind::Vehicle:
      drawVehicle(r, color, shape.variant);
      break;
    default:
      // A world kind under a RectTransform: draw it as a flat card so it is not lost.
      pen_->roundedRect(r, corner, color, scaled(color, 0.9f));
      break;
  }
  if (button != nullptr && shape.kind != ShapeKind::ButtonFace) {
    if (look == ButtonLook::Pressed) {
      pen_->roundedRect(r, corner, withAlpha(palette::kInk, 0.18f), withAlpha(palette::kInk, 0.18f));
    }
  }
}

void ScenePainter::drawButtonFace(SDL_FRect r, float corner, Color color, ButtonLook look) {
  const float depth = std::max(2.0f, 8 * frame_.k);
  if (corner <= 0) {
    corner = std::min(r.h * 0.3f, 28 * frame_.k);
  }
  switch (look) {
    case ButtonLook::Pressable: {
      pen_->roundedRect({r.x, r.y + depth, r.w, r.h}, corner, scaled(color, 0.55f), scaled(color, 0.5f));
      pen_->roundedRect(r, corner, mixed(color, Color::white(), 0.18f), scaled(color, 0.9f));
      const SDL_FRect gloss{r.x + corner * 0.4f, r.y + r.h * 0.08f, r.w - corner * 0.8f, r.h * 0.38f};
      pen_->roundedRect(gloss, gloss.h * 0.5f, palette::kGloss, withAlpha(Color::white(), 0.04f));
      break;
    }
    case ButtonLook::Pressed: {
      const SDL_FRect down{r.x, r.y + depth * 0.75f, r.w, r.h};
      pen_->roundedRect(down, corner, scaled(color, 0.72f), scaled(color, 0.82f));
      pen_->roundedFrame(down, corner, std::max(1.0f, 3 * frame_.k), withAlpha(palette::kInk, 0.25f));
      break;
    }
    case ButtonLook::Disabled: {
      const Color flat = withAlpha(greyed(color, 0.7f), 0.6f * color.a);
      pen_->roundedRect({r.x, r.y + depth * 0.5f, r.w, r.h}, corner, withAlpha(palette::kShadow, 0.12f),
                        withAlpha(palette::kShadow, 0.12f));
      pen_->roundedRect(r, corner, flat, scaled(flat, 0.95f));
      break;
    }
    case ButtonLook::Locked: {
      pen_->roundedRect({r.x, r.y + depth * 0.5f, r.w, r.h}, corner, scaled(palette::kLockedFace, 0.6f),
                        scaled(palette::kLockedFace, 0.6f));
      pen_->roundedRect(r, corner, palette::kLockedFace, scaled(palette::kLockedFace, 0.85f));
      const float s = std::min(r.h * 0.5f, r.w * 0.3f);
      drawLock({r.x + r.w - s * 1.25f, r.y + (r.h - s) * 0.5f, s, s});
      break;
    }
  }
}

void ScenePainter::drawLock(SDL_FRect r) {
  const SDL_FRect body{r.x + r.w * 0.12f, r.y + r.h * 0.45f, r.w * 0.76f, r.h * 0.52f};
  pen_->ring({r.x + r.w * 0.5f, r.y + r.h * 0.45f}, r.w * 0.28f, r.w * 0.1f,
             scaled(palette::kLockBody, 0.75f));
  pen_->roundedRect(body, r.w * 0.1f, palette::kLockBody, scaled(palette::kLockBody, 0.8f));
  pen_->circle({r.x + r.w * 0.5f, body.y + body.h * 0.45f}, r.w * 0.08f, palette::kInk);
}

void ScenePainter::drawIcon(const std::string& icon, SDL_FRect box, Color color) {
  const SDL_FRect r = squareIn(box);
  const SDL_FPoint m{r.x + r.w / 2, r.y + r.h / 2};
  const float s = r.w / 2;
  const bool plain = isWhite(color);
  if (icon == "coin") {
    const Color c = plain ? palette::kGold : color;
    pen_->ellipse(m, s, s, 0, mixed(c, Color::white(), 0.4f), scaled(c, 0.7f), {-0.3f, -0.3f});
    pen_->ring(m, s * 0.72f, s * 0.1f, scaled(c, 0.75f));
  } else if (icon == "gem") {
    const Color c = plain ? palette::kGem : color;
    const std::array<SDL_FPoint, 5> top = {SDL_FPoint{m.x - s * 0.9f, m.y - s * 0.25f},
                                           {m.x - s * 0.5f, m.y - s * 0.75f},
                                           {m.x + s * 0.5f, m.y - s * 0.75f},
                                           {m.x + s * 0.9f, m.y - s * 0.25f},
                                           {m.x, m.y + s * 0.9f}};
    pen_->polygon(top, c);
    const std::array<SDL_FPoint, 3> facet = {SDL_FPoint{m.x - s * 0.5f, m.y - s * 0.75f},
                                             {m.x + s * 0.5f, m.y - s * 0.75f},
                                             {m.x, m.y - s * 0.25f}};
    pen_->polygon(facet, mixed(c, Color::white(), 0.5f));
  } else if (icon == "candy") {
    const Color c = plain ? palette::kCandyPink : color;
    const std::array<SDL_FPoint, 3> left = {
        SDL_FPoint{m.x - s * 0.45f, m.y}, {m.x - s, m.y - s * 0.45f}, {m.x - s, m.y + s * 0.45f}};
    const std::array<SDL_FPoint, 3> right = {
        SDL_FPoint{m.x + s * 0.45f, m.y}, {m.x + s, m.y - s * 0.45f}, {m.x + s, m.y + s * 0.45f}};
    pen_->polygon(left, scaled(c, 0.8f));
    pen_->polygon(right, scaled(c, 0.8f));
    pen_->ellipse(m, s * 0.58f, s * 0.5f, 0, mixed(c, Color::white(), 0.45f), c, {-0.3f, -0.3f});
  } else if (icon == "energy") {
    const Color c = plain ? palette::kEnergy : color;
    const std::array<SDL_FPoint, 4> upper = {SDL_FPoint{m.x + s * 0.25f, m.y - s},
                                             {m.x - s * 0.55f, m.y + s * 0.15f},
                                             {m.x + s * 0.05f, m.y + s * 0.15f},
                                             {m.x + s * 0.35f, m.y - s * 0.2f}};
    const std::array<SDL_FPoint, 4> lower = {SDL_FPoint{m.x - s * 0.05f, m.y - s * 0.15f},
                                             {m.x + s * 0.55f, m.y - s * 0.15f},
                                             {m.x - s * 0.25f, m.y + s},
                                             {m.x - s * 0.35f, m.y + s * 0.2f}};
    pen_->polygon(upper, c);
    pen_->polygon(lower, c);
  } else if (icon == "lock") {
    drawLock(r);
  } else if (icon == "star") {
    const Color c = plain ? palette::kGold : color;
    std::array<SDL_FPoint, 10> star{};
    for (int i = 0; i < 10; ++i) {
      const float a = -kPi / 2 + static_cast<float>(i) * kPi / 5;
      const float rr = (i % 2 == 0) ? s : s * 0.45f;
      star[static_cast<std::size_t>(i)] = {m.x + std::cos(a) * rr, m.y + std::sin(a) * rr};
    }
    for (int i = 0; i < 10; i += 2) {
      const std::array<SDL_FPoint, 4> ray = {m, star[static_cast<std::size_t>((i + 9) % 10)],
                                             star[static_cast<std::size_t>(i)],
                                             star[static_cast<std::size_t>(i) + 1]};
      pen_->polygon(ray, c);
    }
  } else if (icon == "close") {
    pen_->line({m.x - s * 0.55f, m.y - s * 0.55f}, {m.x + s * 0.55f, m.y + s * 0.55f}, s * 0.25f, color);
    pen_->line({m.x + s * 0.55f, m.y - s * 0.55f}, {m.x - s * 0.55f, m.y + s * 0.55f}, s * 0.25f, color);
  } else {
    // Unknown names still show a round badge in their colour.
    pen_->ellipse(m, s, s, 0, mixed(color, Color::white(), 0.35f), scaled(color, 0.75f), {-0.3f, -0.3f});
  }
}

void ScenePainter::drawVehicle(SDL_FRect r, Color color, int variant) {
  // Facing right, wheels on the rectangle's bottom edge. Three models alternate over the levels.
  Color body = isWhite(color)
                   ? Color::fromHSV(std::fmod(0.08f * static_cast<float>(variant) + 0.95f, 1.0f), 0.6f, 1.0f)
                   : color;
  const float wheel = std::min(r.h * 0.2f, r.w * 0.12f);
  const float ground = r.y + r.h - wheel;
  const int model = ((variant % 3) + 3) % 3;
  const float cargoW = model == 1 ? r.w * 0.66f : r.w * 0.58f;
  const float cargoH = model == 2 ? r.h * 0.5f : r.h * 0.62f;
  const SDL_FRect cargo{r.x + r.w * 0.04f, ground - cargoH, cargoW, cargoH};
  const SDL_FRect cabin{cargo.x + cargo.w + r.w * 0.02f, ground - cargoH * 0.72f, r.w * 0.32f,
                        cargoH * 0.72f};
  pen_->ellipse({r.x + r.w / 2, ground + wheel * 0.9f}, r.w * 0.48f, wheel * 0.3f, 0, palette::kShadow,
                withAlpha(palette::kShadow, 0));
  pen_->roundedRect(cargo, r.h * 0.08f, mixed(body, Color::white(), 0.15f), scaled(body, 0.82f));
  if (model == 2) {
    // The candy cart: a striped awning over the counter.
    const SDL_FRect awning{cargo.x - r.w * 0.02f, cargo.y - r.h * 0.16f, cargo.w + r.w * 0.04f, r.h * 0.16f};
    for (int i = 0; i < 6; ++i) {
      pen_->fillRect(
          {awning.x + awning.w * static_cast<float>(i) / 6, awning.y, awning.w / 6 + 0.5f, awning.h},
          i % 2 == 0 ? Color::white() : palette::kCandyPink);
    }
  } else {
    pen_->roundedRect({cargo.x + cargo.w * 0.1f, cargo.y + cargo.h * 0.28f, cargo.w * 0.8f, cargo.h * 0.3f},
                      cargo.h * 0.15f, withAlpha(Color::white(), 0.85f), withAlpha(Color::white(), 0.7f));
    pen_->circle({cargo.x + cargo.w * 0.5f, cargo.y + cargo.h * 0.43f}, cargo.h * 0.1f, palette::kCandyPink);
  }
  pen_->roundedRect(cabin, r.h * 0.1f, scaled(body, 0.95f), scaled(body, 0.75f));
  pen_->roundedRect({cabin.x + cabin.w * 0.2f, cabin.y + cabin.h * 0.14f, cabin.w * 0.62f, cabin.h * 0.36f},
                    cabin.h * 0.08f, palette::kGlass, scaled(palette::kGlass, 0.8f));
  for (float x : {cargo.x + cargo.w * 0.24f, cabin.x + cabin.w * 0.5f}) {
    pen_->circle({x, ground}, wheel, palette::kTyre);
    pen_->circle({x, ground}, wheel * 0.45f, Color(0.8f, 0.8f, 0.85f));
  }
}

void ScenePainter::drawCallout(SDL_FRect r, float corner, Color color, Color outline, const Tail& tail) {
  if (corner <= 0) {
    corner = std::min(r.h, r.w) * 0.2f;
  }
  const float t = std::min(r.w, r.h) * 0.25f;  // the tail's half base, over 0.6
  const float border = std::max(2.0f, 5 * frame_.k);
  const Color edge = isWhite(outline) ? palette::kCandyPink : outline;
  pen_->roundedRect({r.x, r.y + 6 * frame_.k, r.w, r.h}, corner, palette::kShadow, palette::kShadow);
  // The tail leaves the side facing what the bubble is about, under it, and reaches towards it.
  std::array<SDL_FPoint, 3> tip{};
  const bool tailed = tail.side >= 0;
  if (tailed) {
    const float a = tail.along, l = tail.length, h = t * 0.6f;
    switch (tail.side) {
      case 1:
        tip = {SDL_FPoint{r.x + a - h, r.y + border}, {r.x + a + h, r.y + border}, {r.x + a, r.y - l}};
        break;
      case 2:
        tip = {SDL_FPoint{r.x + border, r.y + a - h}, {r.x + border, r.y + a + h}, {r.x - l, r.y + a}};
        break;
      case 3:
        tip = {SDL_FPoint{r.x + r.w - border, r.y + a - h},
               {r.x + r.w - border, r.y + a + h},
               {r.x + r.w + l, r.y + a}};
        break;
      default:
        tip = {SDL_FPoint{r.x + a - h, r.y + r.h - border},
               {r.x + a + h, r.y + r.h - border},
               {r.x + a, r.y + r.h + l}};
        break;
    }
    // The outline: the same triangle a border wider on each side.
    const SDL_FPoint base{(tip[0].x + tip[1].x) / 2, (tip[0].y + tip[1].y) / 2};
    const float len = std::max(1.0f, std::hypot(tip[2].x - base.x, tip[2].y - base.y));
    const SDL_FPoint out{(tip[2].x - base.x) / len, (tip[2].y - base.y) / len};
    const SDL_FPoint side{(tip[1].x - tip[0].x) / (2 * h), (tip[1].y - tip[0].y) / (2 * h)};
    const std::array<SDL_FPoint, 3> outer = {
        SDL_FPoint{tip[0].x - side.x * border, tip[0].y - side.y * border},
        SDL_FPoint{tip[1].x + side.x * border, tip[1].y + side.y * border},
        SDL_FPoint{tip[2].x + out.x * border * 1.5f, tip[2].y + out.y * border * 1.5f}};
    pen_->polygon(outer, edge);
  }
  pen_->roundedRect(r, corner, edge, edge);
  pen_->roundedRect(inset(r, border), std::max(0.0f, corner - border), mixed(color, Color::white(), 0.1f),
                    color);
  if (tailed) {
    pen_->polygon(tip, color);
  }
}

void ScenePainter::drawSpinner(SDL_FRect r, Color color, int lead) {
  const SDL_FRect s = squareIn(r);
  const SDL_FPoint m{s.x + s.w / 2, s.y + s.h / 2};
  constexpr int kDots = 12;  // the lead dot goes once round a second
  for (int i = 0; i < kDots; ++i) {
    const float a = -kPi / 2 + 2 * kPi * static_cast<float>(i) / kDots;
    const int behind = (lead - i + kDots) % kDots;
    const float fade = 1.0f - static_cast<float>(behind) / kDots;
    const float dot = s.w * (0.05f + 0.04f * fade);
    pen_->circle({m.x + std::cos(a) * s.w * 0.38f, m.y + std::sin(a) * s.w * 0.38f}, dot,
                 withAlpha(color, color.a * (0.15f + 0.85f * fade)));
  }
}

void ScenePainter::drawSliderBox(std::size_t index, SDL_FRect r, const engine::Slider& slider) {
  drawSlider(r, slider);
  const std::string caption = unitsCaption(slider);
  if (caption.empty()) {
    return;
  }
  screen_.flush();
  const SDL_FRect textBox = inset(r, std::max(1.0f, r.h * 0.1f));
  const TextDrawn drawn =
      text_.draw(caption, r.h * 0.66f, true, palette::kInk, textBox, engine::TextAlign::Center);
  if (report_ != nullptr) {
    reportText(boxes_[index], caption, textBox, drawn, static_cast<int>(index));
  }
}

bool ScenePainter::veiledAfter(std::size_t index, SDL_FPoint p) const {
  const engine::GameObject* self = boxes_[index].object;
  bool veiled = false;
  for (std::size_t j = index + 1; j < boxes_.size(); ++j) {
    if ((roles_[j] & kCover) == 0 || isWithin(boxes_[j].object, self)) {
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
    if (alpha >= 0.99f) {
      return false;  // gone beneath it: nothing to lift
    }
    if (alpha >= 0.05f) {
      veiled = true;
    }
  }
  return veiled;
}

void ScenePainter::liftCountdowns() {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const auto* slider = boxes_[i].object->getComponent<engine::Slider>();
    if (slider == nullptr || !slider->enabled() || slider->value() > slider->minValue()) {
      continue;
    }
    const engine::Text* countdown = slider->countdown();
    if (countdown == nullptr || !countdown->enabled() ||
        countdown->text.find_first_not_of(' ') == std::string::npos) {
      continue;
    }
    std::size_t c = 0;
    while (c < boxes_.size() && boxes_[c].object != &countdown->gameObject()) {
      ++c;
    }
    if (c == boxes_.size()) {
      continue;
    }
    const SDL_FRect bar = visiblePart(boxes_[i]), timer = visiblePart(boxes_[c]);
    if (bar.w <= 0 || timer.w <= 0 ||
        !veiledAfter(std::max(i, c), {timer.x + timer.w / 2, timer.y + timer.h / 2})) {
      continue;
    }
    // On a plate of their own over the veil: the empty bar and when it next grows.
    SDL_FRect plate{};
    SDL_UnionFRect(&bar, &timer, &plate);
    const float pad = 12 * frame_.k;
    plate = inset(plate, -pad);
    pen_->roundedRect({plate.x, plate.y + 6 * frame_.k, plate.w, plate.h}, plate.h / 2, palette::kShadow,
                      palette::kShadow);
    pen_->roundedRect(plate, plate.h / 2, palette::kPlate, scaled(palette::kPlate, 0.94f));
    drawSliderBox(i, bar, *slider);
    screen_.flush();
    const SDL_FRect textBox = inset(timer, std::min(4 * frame_.k, timer.w * 0.05f));
    const TextDrawn drawn = text_.draw(countdown->text, countdown->fontSize * frame_.k, countdown->bold,
                                       countdown->color.clamped(), textBox, countdown->alignment);
    if (report_ != nullptr) {
      reportText(boxes_[c], countdown->text, textBox, drawn, static_cast<int>(boxes_.size()));
    }
  }
}

void ScenePainter::drawSlider(SDL_FRect r, const engine::Slider& slider) {
  const Color bg = slider.backgroundColor.clamped();
  const Color fill = slider.fillColor.clamped();
  const float v = std::clamp(slider.normalizedValue(), 0.0f, 1.0f);
  // The fill is kept to whole pixels of the bar's width: a bar that fills slowly makes a new
  // picture only when it visibly grows.
  const float steps = std::max(1.0f, std::round(r.w));
  const float filled = std::round(v * steps) / steps;
  LookKey key;
  key << 'b' << bg << fill << filled;
  drawLook(key, r, 0, [&](SDL_FRect box) {
    const float radius = box.h * 0.5f;
    pen_->roundedRect(box, radius, scaled(bg, 0.8f), bg);
    const float pad = std::max(1.0f, box.h * 0.12f);
    const SDL_FRect inner = inset(box, pad);
    if (filled > 0 && inner.w > 0) {
      const SDL_FRect f{inner.x, inner.y, std::max(inner.h, inner.w * filled), inner.h};
      pen_->roundedRect(f, inner.h * 0.5f, mixed(fill, Color::white(), 0.25f), scaled(fill, 0.85f));
      pen_->roundedRect(
          {f.x + inner.h * 0.3f, f.y + f.h * 0.12f, std::max(0.0f, f.w - inner.h * 0.6f), f.h * 0.3f},
          f.h * 0.15f, palette::kGloss, withAlpha(Color::white(), 0.05f));
    }
  });
}

}  // namespace frontend
