/*
 * Lays out, draws and hit-tests a promo card over an area of w x h pixels. Drawing starts from
 * houseAdLayout(), and hitHouseAd() takes the same layout, so a button answers where it was drawn
 * only when both use the same w and h. Nothing is kept between calls: the ad's state picks the
 * words and the plate's colour, and the clock passed in moves the picture. Shapes are flushed
 * before the text that sits on them, which keeps the letters on top.
 */
#include "frontend/house_ad_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "frontend/palette.h"
#include "frontend/shading.h"

namespace frontend {
namespace {

bool inside(SDL_FRect r, SDL_FPoint p) {
  return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
}

}  // namespace

// Positions count from the area's own top left corner, so a tap must be in those coordinates too.
// The close button follows the width alone and stops shrinking at 28 pixels, below a width of
// about 255. At w = 1080 it is 118.8 wide and ends 17.8 short of the card's right edge.
HouseAdLayout houseAdLayout(float w, float h) {
  HouseAdLayout l{};
  l.card = {w * 0.07f, h * 0.12f, w * 0.86f, h * 0.76f};
  const float c = std::max(28.0f, w * 0.11f);
  l.close = {l.card.x + l.card.w - c * 1.15f, l.card.y + c * 0.15f, c, c};
  l.action = {l.card.x + l.card.w * 0.12f, l.card.y + l.card.h * 0.78f, l.card.w * 0.76f, l.card.h * 0.13f};
  return l;
}

std::string houseAdActionText(const platform::ads::ShownAd& ad) {
  if (ad.kind == platform::ads::AdKind::Interstitial) {
    return ad.actionLabel.empty() ? "Play now" : ad.actionLabel;
  }
  if (ad.rewardEarned) {
    return "Reward earned! Tap to close";
  }
  // Rounded up and held at 1: 4.2 seconds read as 5, and the plate does not say 0 while the reward
  // is still to come.
  const int left = std::max(1, static_cast<int>(std::ceil(ad.secondsLeft)));
  return "Reward in " + std::to_string(left) + " s";
}

HouseAdTap hitHouseAd(const HouseAdLayout& layout, SDL_FPoint p) {
  // Close is tested first, so it wins if a very wide, flat area makes the two buttons overlap.
  if (inside(layout.close, p)) {
    return HouseAdTap::Close;
  }
  if (inside(layout.action, p)) {
    return HouseAdTap::Action;
  }
  return HouseAdTap::Outside;
}

void drawHouseAd(Primitives& draw, TextCache& text, const platform::ads::ShownAd& ad, float w, float h,
                 double seconds) {
  const HouseAdLayout l = houseAdLayout(w, h);
  const float k = w / 1080.0f;
  draw.fillRect({0, 0, w, h}, palette::kAdScrim);
  dropShadow(draw, l.card, 10 * k, 40 * k, palette::kShadow);
  draw.roundedRect(l.card, 40 * k, palette::kAdCard, scaled(palette::kAdCard, 0.92f));

  // The promo's picture: a candy that bobs, so the screen reads as a video.
  const float bob = std::sin(static_cast<float>(seconds) * 3.0f) * 14 * k;
  const SDL_FPoint m{l.card.x + l.card.w / 2, l.card.y + l.card.h * 0.32f + bob};
  const float s = l.card.w * 0.17f;
  // The wrapper ends start 0.6 s from the middle, inside the body's half width of s, so the body
  // has to be drawn after them to hide their tips.
  const std::array<SDL_FPoint, 3> left = {
      SDL_FPoint{m.x - s * 0.6f, m.y}, {m.x - s * 1.5f, m.y - s * 0.6f}, {m.x - s * 1.5f, m.y + s * 0.6f}};
  const std::array<SDL_FPoint, 3> right = {
      SDL_FPoint{m.x + s * 0.6f, m.y}, {m.x + s * 1.5f, m.y - s * 0.6f}, {m.x + s * 1.5f, m.y + s * 0.6f}};
  draw.polygon(left, scaled(palette::kCandyPink, 0.85f));
  draw.polygon(right, scaled(palette::kCandyPink, 0.85f));
  draw.ellipse(m, s, s * 0.85f, 0, mixed(palette::kCandyPink, engine::Color::white(), 0.5f),
               palette::kCandyPink, {-0.3f, -0.35f});

  draw.flush();
  const bool rewarded = ad.kind == platform::ads::AdKind::Rewarded;
  const std::string badge = rewarded ? "REWARDED VIDEO" : "SPONSORED";
  text.draw(badge, 34 * k, true, scaled(palette::kInk, 1.6f),
            {l.card.x + 40 * k, l.card.y + 30 * k, l.card.w * 0.6f, 60 * k}, engine::TextAlign::Left);
  text.draw(ad.title.empty() ? "Candyworks" : ad.title, 70 * k, true, palette::kInk,
            {l.card.x + 40 * k, l.card.y + l.card.h * 0.5f, l.card.w - 80 * k, l.card.h * 0.1f},
            engine::TextAlign::Center);
  text.draw(ad.body, 44 * k, false, palette::kInk,
            {l.card.x + 50 * k, l.card.y + l.card.h * 0.6f, l.card.w - 100 * k, l.card.h * 0.16f},
            engine::TextAlign::Center);

  // Goes with houseAdActionText(): the locked colour lasts as long as the countdown, then the
  // plate takes the action colour.
  const engine::Color plate = rewarded && !ad.rewardEarned ? palette::kLockedFace : palette::kAdAction;
  dropShadow(draw, l.action, 8 * k, l.action.h * 0.4f, scaled(plate, 0.55f));
  draw.roundedRect(l.action, l.action.h * 0.4f, mixed(plate, engine::Color::white(), 0.2f),
                   scaled(plate, 0.9f));
  draw.flush();
  text.draw(houseAdActionText(ad), 48 * k, true, engine::Color::white(), l.action, engine::TextAlign::Center);

  // The disc fills the width of the square that hitHouseAd() tests, so a tap in the square's
  // corners, just outside the disc, still closes.
  const SDL_FPoint c{l.close.x + l.close.w / 2, l.close.y + l.close.h / 2};
  draw.circle(c, l.close.w / 2, palette::kAdClose);
  const float x = l.close.w * 0.22f;
  draw.line({c.x - x, c.y - x}, {c.x + x, c.y + x}, l.close.w * 0.12f, engine::Color::white());
  draw.line({c.x + x, c.y - x}, {c.x - x, c.y + x}, l.close.w * 0.12f, engine::Color::white());
  draw.flush();
}

}  // namespace frontend
