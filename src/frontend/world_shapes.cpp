#include "frontend/world_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "engine/camera.h"
#include "engine/rect_transform.h"
#include "engine/renderer.h"
#include "engine/rigid_body.h"
#include "engine/text.h"
#include "frontend/look_cache.h"
#include "frontend/palette.h"
#include "frontend/shading.h"
#include "frontend/ui_layout.h"

namespace frontend {
namespace {

using engine::Color;
using engine::ShapeKind;
using engine::Vec3;

// Towards the light: above, a little left and in front of the play field, as the cards' shading.
const Vec3 kLight = Vec3(-0.35f, 0.75f, -0.55f).normalized();

// What every world shape is drawn with.
struct WorldPen {
  const engine::Camera& camera;
  const FrameGeometry& frame;
  const Wobble& wobble;
  PaintTarget& target;
};

// ---- Boxes --------------------------------------------------------------------------------------

// A box's eight corners, in the world and in output pixels (corner i: +x if bit 0, +y bit 1, +z
// bit 2).
struct BoxCorners {
  std::array<Vec3, 8> world;
  std::array<SDL_FPoint, 8> screen{};
};

// A face the camera sees, with its light in 1/64 steps.
struct SeenFace {
  std::array<int, 4> corners{};
  int light = 0;
  bool top = false;
};
struct SeenFaces {
  std::array<SeenFace, 6> faces{};
  int count = 0;
};

// False when the box crosses the camera plane: not worth a clipper here.
bool projectBox(const WorldPen& w, const engine::GameObject& object, const engine::Shape& shape,
                BoxCorners& out) {
  const Vec3 half = shape.size.scaled(object.lossyScale()) * 0.5f;
  const engine::Quat rot = object.rotation();
  const Vec3 centre = object.position();
  for (int i = 0; i < 8; ++i) {
    const Vec3 local{(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z};
    out.world[static_cast<std::size_t>(i)] = centre + rot * local;
    const Vec3 s = w.camera.worldToScreen(out.world[static_cast<std::size_t>(i)]);
    if (s.z <= w.camera.nearClip * 0.5f) {
      return false;
    }
    out.screen[static_cast<std::size_t>(i)] = w.frame.toOutput(s);
  }
  return true;
}

// Turns the box's corners about the pivot while it (or what it lies under) shakes.
void applyWobble(const Wobble& wobble, const engine::GameObject& object, std::array<SDL_FPoint, 8>& screen) {
  if (wobble.object == nullptr || !isWithin(&object, wobble.object)) {
    return;
  }
  const float c = std::cos(wobble.angle), sn = std::sin(wobble.angle);
  for (SDL_FPoint& p : screen) {
    const float dx = p.x - wobble.pivot.x, dy = p.y - wobble.pivot.y;
    p = {wobble.pivot.x + dx * c - dy * sn, wobble.pivot.y + dx * sn + dy * c};
  }
}

SeenFaces seenFaces(const engine::Camera& camera, const engine::Quat& rot, const BoxCorners& corners) {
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
  SeenFaces seen;
  for (const Face& face : kFaces) {
    const Vec3 n = rot * face.normal;
    Vec3 faceCentre;
    for (int c : face.corners) {
      faceCentre += corners.world[static_cast<std::size_t>(c)] * 0.25f;
    }
    const Vec3 view = camera.orthographic ? forward : faceCentre - camera.position;
    if (dot(n, view) >= 0) {
      continue;
    }
    const float light = 0.58f + 0.42f * std::max(0.0f, dot(n, kLight));
    seen.faces[static_cast<std::size_t>(seen.count++)] = {
        face.corners, static_cast<int>(std::lround(light * 64)), face.normal.y > 0};
  }
  return seen;
}

// How a box is coloured: its base, and for a chest its metal band and darker rim.
struct BoxColours {
  ShapeKind kind = ShapeKind::Box;
  Color base;
  Color band;
  bool banded = false;  // a chest, not a crate
  float rim = 1;        // the rim's width in pixels
};

BoxColours boxColours(const engine::Renderer& renderer, float worldScale) {
  const engine::Shape& shape = renderer.shape;
  Color base = renderer.material().color.clamped();
  if (shape.kind == ShapeKind::ChestCube) {
    base = colourOr(base, Color(0.62f, 0.36f, 0.18f));
  }
  const bool banded = shape.kind == ShapeKind::ChestCube || shape.kind == ShapeKind::ChestBody ||
                      shape.kind == ShapeKind::ChestLid;
  return {shape.kind, base, colourOr(shape.secondary.clamped(), palette::kGold), banded,
          std::max(1.0f, 2.0f * worldScale)};
}

void paintBoxFaces(Primitives& pen, const BoxColours& look, const SeenFaces& seen,
                   const std::array<SDL_FPoint, 8>& screen, SDL_FPoint shift) {
  for (int f = 0; f < seen.count; ++f) {
    const SeenFace& face = seen.faces[static_cast<std::size_t>(f)];
    const float light = static_cast<float>(face.light) / 64.0f;
    std::array<SDL_FPoint, 4> q{};
    for (int i = 0; i < 4; ++i) {
      const SDL_FPoint p = screen[static_cast<std::size_t>(face.corners[static_cast<std::size_t>(i)])];
      q[static_cast<std::size_t>(i)] = {p.x + shift.x, p.y + shift.y};
    }
    pen.polygon(q, scaled(look.base, light));
    if (look.kind == ShapeKind::Ground && face.top) {
      // A lighter lip along the front edge of the floor.
      const std::array<SDL_FPoint, 4> lip = {q[0], lerp(q[0], q[1], 0.15f), lerp(q[3], q[2], 0.15f), q[3]};
      pen.polygon(lip, withAlpha(scaled(look.base, light * 1.2f), 0.8f));
    }
    if (look.banded) {
      // A metal band across the middle and a darker rim: a chest, not a crate.
      const std::array<SDL_FPoint, 4> vertical = {lerp(q[0], q[1], 0.42f), lerp(q[0], q[1], 0.58f),
                                                  lerp(q[3], q[2], 0.58f), lerp(q[3], q[2], 0.42f)};
      pen.polygon(vertical, scaled(look.band, light));
      if (look.kind == ShapeKind::ChestCube) {
        const std::array<SDL_FPoint, 4> horizontal = {lerp(q[0], q[3], 0.42f), lerp(q[1], q[2], 0.42f),
                                                      lerp(q[1], q[2], 0.58f), lerp(q[0], q[3], 0.58f)};
        pen.polygon(horizontal, scaled(look.band, light));
      }
      for (int i = 0; i < 4; ++i) {
        pen.line(q[static_cast<std::size_t>(i)], q[static_cast<std::size_t>((i + 1) % 4)], look.rim,
                 scaled(look.base, light * 0.6f), false);
      }
    }
  }
}

// A chest's look is its outline on screen: corners relative to its centre, to the pixel, with
// the seen faces and their light. A tumbling cube meets the same few pictures over and over.
void drawChestLook(const WorldPen& w, const BoxColours& look, const SeenFaces& seen, Vec3 centre,
                   std::array<SDL_FPoint, 8>& screen) {
  const SDL_FPoint middle = w.frame.toOutput(w.camera.worldToScreen(centre));
  const float mx = std::round(middle.x), my = std::round(middle.y);
  float x0 = mx, y0 = my, x1 = mx, y1 = my;
  LookKey key;
  key << 'c' << look.kind << look.base << look.band << look.rim << seen.count;
  for (SDL_FPoint& p : screen) {
    p = {std::round(p.x - mx) + mx, std::round(p.y - my) + my};
    key << static_cast<std::int16_t>(p.x - mx) << static_cast<std::int16_t>(p.y - my);
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  for (int f = 0; f < seen.count; ++f) {
    key << static_cast<std::int8_t>(seen.faces[static_cast<std::size_t>(f)].corners[0])
        << seen.faces[static_cast<std::size_t>(f)].light;
  }
  const float pad = std::ceil(look.rim) + 1;
  w.target.drawLook(key, {x0 - pad, y0 - pad, x1 - x0 + 2 * pad, y1 - y0 + 2 * pad}, 0,
                    [&](Primitives& pen, SDL_FRect box) {
                      paintBoxFaces(pen, look, seen, screen, {box.x - (x0 - pad), box.y - (y0 - pad)});
                    });
}

void drawBox(const WorldPen& w, const engine::GameObject& object, const engine::Renderer& renderer) {
  BoxCorners corners;
  if (!projectBox(w, object, renderer.shape, corners)) {
    return;
  }
  applyWobble(w.wobble, object, corners.screen);
  const SeenFaces seen = seenFaces(w.camera, object.rotation(), corners);
  const BoxColours look = boxColours(renderer, w.frame.worldScale);
  if (!look.banded) {
    // Floors, walls and candy pieces: plain quads, cheap to draw (big ones are filled in rows), and
    // the pieces of a burst spin too fast for their pictures to be met again.
    paintBoxFaces(w.target.screen(), look, seen, corners.screen, {0, 0});
    return;
  }
  drawChestLook(w, look, seen, object.position(), corners.screen);
}

// ---- Round objects ------------------------------------------------------------------------------

// A round object's size on screen.
struct RoundOnScreen {
  float radius;       // in the world, scaled
  SDL_FPoint centre;  // output pixels
  float pixels;       // radius in output pixels, in half-pixel steps: no visible jump as the object
                      // nears or leaves the camera
};

// Nothing when it is too small to see.
std::optional<RoundOnScreen> roundOnScreen(const WorldPen& w, const engine::GameObject& object,
                                           const engine::Renderer& renderer) {
  const Vec3 scale = object.lossyScale();
  const float r = renderer.shape.radius * std::max(std::abs(scale.x), std::abs(scale.y));
  const Vec3 centre = object.position();
  const Vec3 right = w.camera.rotation * Vec3{1, 0, 0};
  const SDL_FPoint c = w.frame.toOutput(w.camera.worldToScreen(centre));
  const SDL_FPoint e = w.frame.toOutput(w.camera.worldToScreen(centre + right * r));
  const float pr = std::round(std::hypot(e.x - c.x, e.y - c.y) * 2.0f) * 0.5f;
  if (pr < 0.5f) {
    return std::nullopt;
  }
  return RoundOnScreen{r, c, pr};
}

// A round world object's look is drawn in a square picture centred on it, `reach` times its
// radius (and two pixels) each way: wide enough for the shadow below and the stem above at any
// turn. `paint` is handed the picture's middle.
void drawRoundLook(const WorldPen& w, const RoundOnScreen& round, float reach, LookKey& key,
                   const std::function<void(Primitives& pen, SDL_FPoint middle)>& paint) {
  const SDL_FPoint c = round.centre;
  const float half = std::ceil(round.pixels * reach) + 2.0f;
  w.target.drawLook(key, {std::round(c.x) - half, std::round(c.y) - half, 2 * half, 2 * half}, 0,
                    [&](Primitives& pen, SDL_FRect box) {
                      paint(pen, {box.x + half, box.y + half});
                    });
}

void drawSphere(const WorldPen& w, const engine::GameObject& object, const engine::Renderer& renderer) {
  const std::optional<RoundOnScreen> round = roundOnScreen(w, object, renderer);
  if (!round) {
    return;
  }
  const float pr = round->pixels;
  const Color base = renderer.material().color.clamped();
  LookKey key;
  key << 's' << pr << base;
  drawRoundLook(w, *round, 1.2f, key, [&](Primitives& pen, SDL_FPoint m) {
    groundShadow(pen, {m.x, m.y + pr * 0.92f}, pr * 0.9f, pr * 0.22f);
    pen.ellipse(m, pr, pr, 0, mixed(base, Color::white(), 0.55f), scaled(base, 0.55f), {-0.35f, -0.4f});
    pen.ellipse({m.x - pr * 0.38f, m.y - pr * 0.42f}, pr * 0.22f, pr * 0.14f, -0.6f,
                withAlpha(Color::white(), 0.7f), withAlpha(Color::white(), 0.0f));
  });
}

// Five ribs, back ones first, a stem and a leaf, about the middle m, turned by `angle`.
void paintPumpkin(Primitives& pen, SDL_FPoint m, float pr, float angle, float sway, Color base,
                  Color stemColour) {
  const float ca = std::cos(angle), sa = std::sin(angle);
  auto place = [&](float lx, float ly) {
    return SDL_FPoint{m.x + lx * ca - ly * sa, m.y + lx * sa + ly * ca};
  };
  const float ry = pr * 0.8f;
  // Spread across the body; the sway moves them so the pumpkin turns.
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
    pen.ellipse(place(off * pr, 0), pr * 0.5f, ry, angle, mixed(base, Color(1, 0.85f, 0.4f), 0.35f * depth),
                scaled(base, 0.62f + 0.2f * depth), {-0.2f, -0.3f});
  }
  const std::array<SDL_FPoint, 4> stem = {place(-pr * 0.09f, -ry * 0.82f), place(pr * 0.09f, -ry * 0.82f),
                                          place(pr * 0.14f, -ry * 1.18f), place(-pr * 0.02f, -ry * 1.2f)};
  pen.polygon(stem, stemColour);
  pen.ellipse(place(pr * 0.3f, -ry * 0.98f), pr * 0.2f, pr * 0.08f, angle - 0.5f,
              scaled(palette::kStem, 1.3f), palette::kStem);
}

void drawPumpkin(const WorldPen& w, const engine::GameObject& object, const engine::Renderer& renderer) {
  const std::optional<RoundOnScreen> round = roundOnScreen(w, object, renderer);
  if (!round) {
    return;
  }
  const SDL_FPoint c = round->centre;
  const float pr = round->pixels;
  // The pumpkin's own up axis on screen gives its turn; its spin about that axis slides the ribs.
  // Both are kept in steps (5° of turn, a seventh of the sway) so that a field of tumbling
  // pumpkins shares a bounded set of pictures; the steps are too small to see at this size.
  const engine::Quat rot = object.rotation();
  const SDL_FPoint up =
      w.frame.toOutput(w.camera.worldToScreen(object.position() + rot * Vec3{0, round->radius, 0}));
  constexpr float kTurnStep = kPi / 36;
  const int turnStep = static_cast<int>(std::lround(std::atan2(up.x - c.x, -(up.y - c.y)) / kTurnStep)) % 72;
  const float angle = static_cast<float>(turnStep) * kTurnStep;  // 0 when upright
  const Vec3 front = rot * Vec3{0, 0, -1};
  const int swayStep = static_cast<int>(std::lround(3.0f * std::sin(std::atan2(front.x, -front.z))));
  const float sway = 0.1f * static_cast<float>(swayStep);

  const Color base = colourOr(renderer.material().color.clamped(), palette::kPumpkin);
  const Color stemColour = colourOr(renderer.shape.secondary.clamped(), palette::kStem);
  LookKey key;
  key << 'p' << pr << (turnStep + 72) % 72 << swayStep << base << stemColour;
  drawRoundLook(w, *round, 1.35f, key, [&](Primitives& pen, SDL_FPoint m) {
    paintPumpkin(pen, m, pr, angle, sway, base, stemColour);
  });
}

void drawWorldObject(const WorldPen& w, const engine::GameObject& object, const engine::Renderer& renderer) {
  switch (renderer.shape.kind) {
    case ShapeKind::Sphere:
      drawSphere(w, object, renderer);
      break;
    case ShapeKind::Pumpkin:
      drawPumpkin(w, object, renderer);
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
      drawBox(w, object, renderer);
      break;
  }
}

// ---- The world ----------------------------------------------------------------------------------

struct WorldItem {
  float depth;
  const engine::GameObject* object;
  const engine::Renderer* renderer;
};

// The world objects the camera sees, tree order; `moves` is set when one is a moving body.
std::vector<WorldItem> worldItems(const engine::Scene& scene, bool& moves) {
  std::vector<WorldItem> items;
  moves = false;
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
      moves = true;
    }
  }
  return items;
}

// Labels on world objects, centred on them.
void drawWorldLabels(const std::vector<WorldItem>& items, const engine::Camera& camera,
                     const FrameGeometry& frame, TextCache& text) {
  for (const WorldItem& item : items) {
    const auto* t = item.object->getComponent<engine::Text>();
    if (t == nullptr || !t->enabled()) {
      continue;
    }
    const SDL_FPoint p = frame.toOutput(camera.worldToScreen(item.object->position()));
    const float wBox = 400 * frame.k, hBox = t->fontSize * 1.6f * frame.k;
    text.draw(t->text, t->fontSize * frame.k, t->bold, t->color.clamped(),
              {p.x - wBox / 2, p.y - hBox / 2, wBox, hBox}, t->alignment);
  }
}

}  // namespace

Wobble chestWobble(const engine::Scene& scene, double seconds, const FrameGeometry& frame) {
  Wobble wobble;
  if (const TapTarget waiting = tapTarget(scene); waiting.object != nullptr) {
    const double phase = std::fmod(std::max(0.0, seconds), 1.6);
    if (const auto bounds = worldScreenBounds(scene, *waiting.object); bounds && phase < 0.45) {
      wobble.object = waiting.object;
      wobble.pivot = frame.toOutput(Vec3{bounds->center().x, bounds->y, 0});
      wobble.angle = 0.05f * static_cast<float>(std::sin(phase * 28.0) * (1.0 - phase / 0.45));
    }
  }
  return wobble;
}

bool drawWorld(const engine::Scene& scene, const FrameGeometry& frame, const Wobble& wobble,
               PaintTarget& target, TextCache& text) {
  bool moves = false;
  std::vector<WorldItem> items = worldItems(scene, moves);
  // Far first. The ground and the chest's body are big: compare by centre depth, which keeps the
  // field's few overlapping objects in a sensible order without a depth buffer.
  std::stable_sort(items.begin(), items.end(),
                   [](const WorldItem& a, const WorldItem& b) { return a.depth > b.depth; });
  const WorldPen pen{scene.camera(), frame, wobble, target};
  for (const WorldItem& item : items) {
    drawWorldObject(pen, *item.object, *item.renderer);
  }
  // The labels after the shapes.
  target.screen().flush();
  drawWorldLabels(items, scene.camera(), frame, text);
  return moves;
}

}  // namespace frontend
