#include "frontend/text_cache.h"

#include <algorithm>
#include <cmath>

#include "frontend/draw_primitives.h"
#include "frontend/embedded_font.h"

namespace frontend {
namespace {

constexpr std::uint64_t kKeepFrames = 90;  // about 1.5 s at 60 fps
constexpr int kMinPixelSize = 6;

std::uint32_t packed(SDL_Color c) {
  return (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) | (std::uint32_t{c.b} << 8) | c.a;
}

}  // namespace

TextCache::TextCache(SDL_Renderer* renderer) : renderer_(renderer) {}

TextCache::~TextCache() {
  for (auto& [key, e] : entries_) SDL_DestroyTexture(e.texture);
  for (auto& [key, f] : fonts_) TTF_CloseFont(f);
}

TTF_Font* TextCache::font(int pixelSize, bool bold) {
  const auto key = std::make_pair(pixelSize, bold);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  const auto bytes = embeddedFont(bold);
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  TTF_Font* f = rw != nullptr ? TTF_OpenFontRW(rw, 1, pixelSize) : nullptr;
  if (f != nullptr) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
  fonts_[key] = f;  // a font that fails to open stays null: its texts are skipped, not retried
  return f;
}

const TextCache::Entry* TextCache::entry(const std::string& text, int pixelSize, bool bold, SDL_Color color,
                                         int wrap, engine::TextAlign align) {
  Key key{text, pixelSize, bold, packed(color), wrap, static_cast<int>(align)};
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  TTF_Font* f = font(pixelSize, bold);
  if (f == nullptr) return nullptr;
  const SDL_Color opaque{color.r, color.g, color.b, 255};
  SDL_Surface* surface = nullptr;
  if (wrap > 0) {
    TTF_SetFontWrappedAlign(f, align == engine::TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                               : align == engine::TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                   : TTF_WRAPPED_ALIGN_CENTER);
    surface = TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), opaque, static_cast<Uint32>(wrap));
  } else {
    surface = TTF_RenderUTF8_Blended(f, text.c_str(), opaque);
  }
  if (surface == nullptr) return nullptr;
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
  const int w = surface->w, h = surface->h;
  SDL_FreeSurface(surface);
  if (texture == nullptr) return nullptr;
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureAlphaMod(texture, color.a);
  auto [it, inserted] = entries_.emplace(std::move(key), Entry{texture, w, h, frame_});
  return &it->second;
}

SDL_FRect TextCache::draw(const std::string& text, float pixelSize, bool bold, engine::Color color,
                          SDL_FRect box, engine::TextAlign align) {
  if (text.empty() || !(pixelSize > 0) || box.w <= 1) return {box.x, box.y, 0, 0};
  const SDL_Color c = toSdl(color);
  if (c.a == 0) return {box.x, box.y, 0, 0};
  int px = std::max(kMinPixelSize, static_cast<int>(std::lround(pixelSize)));
  const int minPx = std::max(kMinPixelSize, px / 2);
  const int wrap = std::max(1, static_cast<int>(box.w));
  const bool oneWord = text.find_first_of(" \n") == std::string::npos;
  const Entry* e = nullptr;
  for (;;) {
    TTF_Font* f = font(px, bold);
    if (f == nullptr) return {box.x, box.y, 0, 0};
    int lineWidth = 0, lineHeight = 0;
    TTF_SizeUTF8(f, text.c_str(), &lineWidth, &lineHeight);
    const bool fitsOneLine = lineWidth <= wrap && text.find('\n') == std::string::npos;
    // A single word is never broken: it shrinks until it fits the width instead.
    if (!fitsOneLine && oneWord && px > minPx) {
      px = std::max(minPx, px * 9 / 10);
      continue;
    }
    e = entry(text, px, bold, c, fitsOneLine ? 0 : wrap, align);
    if (e == nullptr) return {box.x, box.y, 0, 0};
    if (static_cast<float>(e->height) <= box.h * 1.05f || px <= minPx) break;
    px = std::max(minPx, px * 9 / 10);
  }
  const float w = static_cast<float>(e->width), h = static_cast<float>(e->height);
  float x = box.x + (box.w - w) * 0.5f;
  if (align == engine::TextAlign::Left) x = box.x;
  if (align == engine::TextAlign::Right) x = box.x + box.w - w;
  const SDL_FRect dst{std::round(x), std::round(box.y + (box.h - h) * 0.5f), w, h};
  SDL_RenderCopyF(renderer_, e->texture, nullptr, &dst);
  return dst;
}

void TextCache::endFrame() {
  ++frame_;
  if (frame_ % 30 != 0) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (frame_ - it->second.lastUsed > kKeepFrames) {
      SDL_DestroyTexture(it->second.texture);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace frontend
