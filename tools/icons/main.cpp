// candyworks-icons: draws the app's icons at build time with the front end's own icons on SDL's
// software renderer, the wrapped candy of the game's icons on a plum tile, and writes them as
// PNGs for the web app manifest and the home screens:
//   icon-192.png, icon-512.png      a rounded tile on a clear ground, as launchers show it
//   icon-maskable-512.png           the tile to the edges, the candy inside the middle 80% circle
//                                   that any launcher's mask keeps
//   apple-touch-icon.png (180)      square and opaque: that home screen rounds it itself
// Built for node with the web build (cmake/web/WebBuild.cmake), linked with the front end's
// drawing (candy_frontend_draw); the build runs it and lays the icons out under names that carry
// their hash.
//
//   candyworks-icons OUT_DIR

#include <SDL.h>

#include <array>
#include <cstdio>
#include <string>

#include "frontend/draw_primitives.h"
#include "frontend/icons.h"
#include "frontend/palette.h"

namespace {

using frontend::Color;

constexpr Color kTileTop{0.36f, 0.22f, 0.52f, 1.0f};
constexpr Color kTileBottom{0.114f, 0.075f, 0.188f, 1.0f};  // the page's own #1d1330

// The game's "candy" icon (the front end's own drawing), centred on `m` with half-width `s`, on a
// soft shadow, with a gold coin (the front end's "coin" icon) behind it and a shine across it.
void drawCandy(frontend::Primitives& pen, SDL_FPoint m, float s) {
  const auto square = [](SDL_FPoint middle, float half) {
    return SDL_FRect{middle.x - half, middle.y - half, 2 * half, 2 * half};
  };
  // A white colour: each icon in its own.
  frontend::drawIcon(pen, "coin", square({m.x + s * 0.42f, m.y - s * 0.38f}, s * 0.46f), Color::white());
  pen.ellipse({m.x, m.y + s * 0.62f}, s * 0.8f, s * 0.12f, 0, frontend::palette::kShadow,
              frontend::withAlpha(frontend::palette::kShadow, 0));
  frontend::drawIcon(pen, "candy", square(m, s), Color::white());
  pen.line({m.x - s * 0.22f, m.y - s * 0.36f}, {m.x + s * 0.1f, m.y + s * 0.42f}, s * 0.09f,
           frontend::withAlpha(Color::white(), 0.55f));
}

struct Icon {
  const char* file;
  int size;
  float corner;  // of the tile, as a share of the size; a negative one: the tile fills the square
  float candy;   // the candy's half-width, as a share of the size
};

constexpr std::array<Icon, 4> kIcons = {{
    {"icon-192.png", 192, 0.22f, 0.34f},
    {"icon-512.png", 512, 0.22f, 0.34f},
    {"icon-maskable-512.png", 512, -1.0f, 0.27f},
    {"apple-touch-icon.png", 180, -1.0f, 0.33f},
}};

}  // namespace

// Writes `rgba` (straight alpha, rows from the top) as a PNG: tools/icons/write_png.js.
extern "C" int candyworks_write_png(const char* file, const unsigned char* rgba, int width, int height);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: candyworks-icons OUT_DIR\n");
    return 2;
  }
  const std::string out = argv[1];
  for (const Icon& icon : kIcons) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, icon.size, icon.size, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_Renderer* renderer = surface != nullptr ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (renderer == nullptr) {
      std::fprintf(stderr, "candyworks-icons: no software renderer: %s\n", SDL_GetError());
      return 1;
    }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    {
      frontend::Primitives pen(renderer);
      const auto size = static_cast<float>(icon.size);
      if (icon.corner < 0) {
        pen.roundedRect({0, 0, size, size}, 0, kTileTop, kTileBottom);
      } else {
        const float inset = size * 0.04f;
        pen.roundedRect({inset, inset, size - 2 * inset, size - 2 * inset}, size * icon.corner, kTileTop,
                        kTileBottom);
      }
      drawCandy(pen, {size / 2, size / 2}, size * icon.candy);
      pen.flush();
    }
    SDL_RenderPresent(renderer);
    const std::string file = out + "/" + icon.file;
    const int written = candyworks_write_png(file.c_str(), static_cast<const unsigned char*>(surface->pixels),
                                             icon.size, icon.size);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    if (written == 0) {
      std::fprintf(stderr, "candyworks-icons: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
