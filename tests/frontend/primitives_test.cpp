// The filled shapes underneath every look: a rounded card must be solid, with no seam where its
// corner fans meet its bands, wherever it lands between pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "frontend/draw_primitives.h"

namespace frontend {
namespace {

class Canvas {
 public:
  Canvas(int w, int h)
      : surface_(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)),
        renderer_(SDL_CreateSoftwareRenderer(surface_)) {}
  ~Canvas() {
    SDL_DestroyRenderer(renderer_);
    SDL_FreeSurface(surface_);
  }
  SDL_Renderer* renderer() const { return renderer_; }
  void clear(SDL_Color c) {
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    SDL_RenderClear(renderer_);
  }
  std::uint32_t pixel(int x, int y) {
    SDL_RenderFlush(renderer_);
    const auto* row =
        static_cast<const std::uint8_t*>(surface_->pixels) + static_cast<std::ptrdiff_t>(y) * surface_->pitch;
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  }

 private:
  SDL_Surface* surface_;
  SDL_Renderer* renderer_;
};

struct CardCase {
  SDL_FRect rect;
  float radius;
};

class RoundedRectTest : public ::testing::TestWithParam<CardCase> {};

// Every pixel that lies wholly inside the rounded outline carries the card's colour.
TEST_P(RoundedRectTest, IsSolidInsideItsOutline) {
  const CardCase c = GetParam();
  Canvas canvas(200, 160);
  canvas.clear({0, 0, 0, 255});
  Primitives pen(canvas.renderer());
  const engine::Color red(1, 0, 0);
  pen.roundedRect(c.rect, c.radius, red, red);
  pen.flush();
  const float x0 = c.rect.x, y0 = c.rect.y, x1 = c.rect.x + c.rect.w, y1 = c.rect.y + c.rect.h;
  std::ostringstream holes;
  int count = 0;
  for (int y = static_cast<int>(std::ceil(y0)) + 1; static_cast<float>(y + 2) < y1; ++y) {
    for (int x = static_cast<int>(std::ceil(x0)) + 1; static_cast<float>(x + 2) < x1; ++x) {
      // Pixel centre, measured against the nearest corner circle shrunk by 1.5 px of slack.
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const float cx = std::clamp(px, x0 + c.radius, x1 - c.radius),
                  cy = std::clamp(py, y0 + c.radius, y1 - c.radius);
      if (std::hypot(px - cx, py - cy) > c.radius - 1.5f && (px != cx || py != cy)) {
        continue;
      }
      if (canvas.pixel(x, y) != 0xFFFF0000u) {
        if (count++ < 8) {
          holes << " (" << x << "," << y << ")";
        }
      }
    }
  }
  EXPECT_EQ(count, 0) << "unfilled pixels:" << holes.str();
}

INSTANTIATE_TEST_SUITE_P(Placements, RoundedRectTest,
                         ::testing::Values(CardCase{{10, 10, 150, 60}, 20},
                                           CardCase{{10.3f, 10.6f, 150.2f, 60.5f}, 20.4f},
                                           CardCase{{11.7f, 9.4f, 120.9f, 97.3f}, 31.6f},
                                           CardCase{{12.5f, 20.5f, 80.5f, 40.5f}, 12.5f},
                                           CardCase{{5.2f, 5.9f, 60.1f, 30.2f}, 15.05f}));

}  // namespace
}  // namespace frontend
