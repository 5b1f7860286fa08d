/*
 * Draws small marks from circles, lines and polygons, with every size a fraction of the box, so
 * they scale without pictures. drawIcon() squares its box, then looks the name up in a table that
 * pairs it with a drawing function and a colour of its own. The spinner is split in two:
 * spinnerLead() turns a clock into a dot number, and drawSpinner() draws the ring for that number.
 * Nothing is remembered between calls, and later shapes cover earlier ones, so the order of the
 * pen calls matters.
 */
#include "frontend/icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "frontend/paint_basics.h"
#include "frontend/palette.h"

namespace frontend {

using engine::Color;

// The shackle is a whole ring centred on the body's top edge; the body is drawn over its lower
// half and leaves an arch. Unlike drawIcon(), this does not square r, so a direct caller with an
// oblong box gets a stretched body.
void drawLock(Primitives& pen, SDL_FRect r) {
  const SDL_FRect body{r.x + r.w * 0.12f, r.y + r.h * 0.45f, r.w * 0.76f, r.h * 0.52f};
  pen.ring({r.x + r.w * 0.5f, r.y + r.h * 0.45f}, r.w * 0.28f, r.w * 0.1f, scaled(palette::kLockBody, 0.75f));
  pen.roundedRect(body, r.w * 0.1f, palette::kLockBody, scaled(palette::kLockBody, 0.8f));
  pen.circle({r.x + r.w * 0.5f, body.y + body.h * 0.45f}, r.w * 0.08f, palette::kInk);
}

namespace {

// Each icon in the square r: m its middle, s half its side, c its colour.
void drawCoin(Primitives& pen, SDL_FPoint m, float s, Color c) {
  pen.ellipse(m, s, s, 0, mixed(c, Color::white(), 0.4f), scaled(c, 0.7f), {-0.3f, -0.3f});
  pen.ring(m, s * 0.72f, s * 0.1f, scaled(c, 0.75f));
}

void drawGem(Primitives& pen, SDL_FPoint m, float s, Color c) {
  const std::array<SDL_FPoint, 5> top = {SDL_FPoint{m.x - s * 0.9f, m.y - s * 0.25f},
                                         {m.x - s * 0.5f, m.y - s * 0.75f},
                                         {m.x + s * 0.5f, m.y - s * 0.75f},
                                         {m.x + s * 0.9f, m.y - s * 0.25f},
                                         {m.x, m.y + s * 0.9f}};
  pen.polygon(top, c);
  const std::array<SDL_FPoint, 3> facet = {
      SDL_FPoint{m.x - s * 0.5f, m.y - s * 0.75f}, {m.x + s * 0.5f, m.y - s * 0.75f}, {m.x, m.y - s * 0.25f}};
  pen.polygon(facet, mixed(c, Color::white(), 0.5f));
}

// The wrapper ends reach in to 0.45 s, under the body's half width of 0.58 s, so they are drawn
// first and the body covers the joins.
void drawCandy(Primitives& pen, SDL_FPoint m, float s, Color c) {
  const std::array<SDL_FPoint, 3> left = {
      SDL_FPoint{m.x - s * 0.45f, m.y}, {m.x - s, m.y - s * 0.45f}, {m.x - s, m.y + s * 0.45f}};
  const std::array<SDL_FPoint, 3> right = {
      SDL_FPoint{m.x + s * 0.45f, m.y}, {m.x + s, m.y - s * 0.45f}, {m.x + s, m.y + s * 0.45f}};
  pen.polygon(left, scaled(c, 0.8f));
  pen.polygon(right, scaled(c, 0.8f));
  pen.ellipse(m, s * 0.58f, s * 0.5f, 0, mixed(c, Color::white(), 0.45f), c, {-0.3f, -0.3f});
}

// The bolt is two four-cornered pieces that overlap around the middle. The lower one is the upper
// one turned half round about m, so a change to one needs the same change, with both signs
// flipped, in the other.
void drawEnergy(Primitives& pen, SDL_FPoint m, float s, Color c) {
  const std::array<SDL_FPoint, 4> upper = {SDL_FPoint{m.x + s * 0.25f, m.y - s},
                                           {m.x - s * 0.55f, m.y + s * 0.15f},
                                           {m.x + s * 0.05f, m.y + s * 0.15f},
                                           {m.x + s * 0.35f, m.y - s * 0.2f}};
  const std::array<SDL_FPoint, 4> lower = {SDL_FPoint{m.x - s * 0.05f, m.y - s * 0.15f},
                                           {m.x + s * 0.55f, m.y - s * 0.15f},
                                           {m.x - s * 0.25f, m.y + s},
                                           {m.x - s * 0.35f, m.y + s * 0.2f}};
  pen.polygon(upper, c);
  pen.polygon(lower, c);
}

void drawStar(Primitives& pen, SDL_FPoint m, float s, Color c) {
  std::array<SDL_FPoint, 10> star{};
  for (int i = 0; i < 10; ++i) {
    // Starts straight up, since y grows downwards, and steps 36 degrees; even points are the tips
    // and odd ones the notches between them.
    const float a = -kPi / 2 + static_cast<float>(i) * kPi / 5;
    const float rr = (i % 2 == 0) ? s : s * 0.45f;
    star[static_cast<std::size_t>(i)] = {m.x + std::cos(a) * rr, m.y + std::sin(a) * rr};
  }
  for (int i = 0; i < 10; i += 2) {
    // Each ray is a convex kite from the middle through a notch, the tip and the next notch, so
    // the star's concave outline is never passed as one polygon. For the top tip, i = 0, the notch
    // before it wraps round to point 9; i + 1 needs no wrap because i stops at 8.
    const std::array<SDL_FPoint, 4> ray = {m, star[static_cast<std::size_t>((i + 9) % 10)],
                                           star[static_cast<std::size_t>(i)],
                                           star[static_cast<std::size_t>(i) + 1]};
    pen.polygon(ray, c);
  }
}

void drawCross(Primitives& pen, SDL_FPoint m, float s, Color c) {
  pen.line({m.x - s * 0.55f, m.y - s * 0.55f}, {m.x + s * 0.55f, m.y + s * 0.55f}, s * 0.25f, c);
  pen.line({m.x + s * 0.55f, m.y - s * 0.55f}, {m.x - s * 0.55f, m.y + s * 0.55f}, s * 0.25f, c);
}

// What an unknown name shows: a round badge in its colour.
void drawBadge(Primitives& pen, SDL_FPoint m, float s, Color c) {
  pen.ellipse(m, s, s, 0, mixed(c, Color::white(), 0.35f), scaled(c, 0.75f), {-0.3f, -0.3f});
}

struct IconArt {
  const char* name = nullptr;
  void (*draw)(Primitives& pen, SDL_FPoint m, float s, Color c) = nullptr;
  std::optional<Color> own;  // the colour a white one is given; none: drawn in the colour asked for
};
// The lock is not listed: drawLock() takes a rectangle and no colour, so drawIcon() handles it
// before the search. A white "coin" turns gold, while a white "close" stays white because it has
// no colour of its own.
constexpr std::array<IconArt, 6> kIcons = {{{"coin", drawCoin, palette::kGold},
                                            {"gem", drawGem, palette::kGem},
                                            {"candy", drawCandy, palette::kCandyPink},
                                            {"energy", drawEnergy, palette::kEnergy},
                                            {"star", drawStar, palette::kGold},
                                            {"close", drawCross, std::nullopt}}};

}  // namespace

void drawIcon(Primitives& pen, const std::string& icon, SDL_FRect box, Color color) {
  const SDL_FRect r = squareIn(box);
  if (icon == "lock") {
    drawLock(pen, r);
    return;
  }
  const SDL_FPoint m = middleOf(r);
  const float s = r.w / 2;
  for (const IconArt& art : kIcons) {
    if (icon == art.name) {
      art.draw(pen, m, s, art.own ? colourOr(color, *art.own) : color);
      return;
    }
  }
  drawBadge(pen, m, s, color);
}

void drawTick(Primitives& pen, SDL_FRect r, Color color) {
  const SDL_FRect s = inset(squareIn(r), squareIn(r).w * 0.12f);
  const float w = s.w * 0.16f;
  const SDL_FPoint a{s.x + s.w * 0.08f, s.y + s.h * 0.55f}, b{s.x + s.w * 0.4f, s.y + s.h * 0.85f},
      c{s.x + s.w * 0.92f, s.y + s.h * 0.15f};
  pen.line(a, b, w, color);
  pen.line(b, c, w, color);
}

// Gives 0 to 11: at 2.5 seconds the half second left over gives dot 6. Times below zero count as
// 0, as fmod would otherwise return a negative dot.
int spinnerLead(double seconds) {
  return static_cast<int>(std::fmod(std::max(0.0, seconds), 1.0) * kSpinnerDots) % kSpinnerDots;
}

void drawSpinner(Primitives& pen, SDL_FRect r, Color color, int lead) {
  const SDL_FRect s = squareIn(r);
  const SDL_FPoint m = middleOf(s);
  for (int i = 0; i < kSpinnerDots; ++i) {
    const float a = -kPi / 2 + 2 * kPi * static_cast<float>(i) / kSpinnerDots;
    // How many steps the dot trails the lead; adding kSpinnerDots keeps the remainder from going
    // negative, given a lead of 0 to 11. With lead 2, dot 11 is 3 behind: its fade is 0.75, its
    // radius 0.08 of the side and its opacity about 0.79 of the colour's. The lead dot itself has
    // a radius of 0.09 and full opacity.
    const int behind = (lead - i + kSpinnerDots) % kSpinnerDots;
    const float fade = 1.0f - static_cast<float>(behind) / kSpinnerDots;
    const float dot = s.w * (0.05f + 0.04f * fade);
    pen.circle({m.x + std::cos(a) * s.w * 0.38f, m.y + std::sin(a) * s.w * 0.38f}, dot,
               withAlpha(color, color.a * (0.15f + 0.85f * fade)));
  }
}

}  // namespace frontend
