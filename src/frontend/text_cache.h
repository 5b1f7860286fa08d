#pragma once
// Text drawn from the embedded fonts. Rendered lines are kept as textures keyed by text, pixel
// size, weight, colour and wrap width, so a screen of static labels costs one copy per label a
// frame; entries not drawn for a while are dropped (the score label makes a new one per catch).

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "engine/math_types.h"
#include "engine/text.h"

namespace frontend {

class TextCache {
 public:
  // The renderer must outlive the cache. Needs SDL_ttf started (SdlContext::Need::Text).
  explicit TextCache(SDL_Renderer* renderer);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // Draws `text` inside `box` (window pixels): wrapped to the box's width, shrunk (down to half
  // size) when the wrapped block is taller than the box, centred vertically, aligned horizontally.
  // Answers the area actually covered (empty for empty text).
  SDL_FRect draw(const std::string& text, float pixelSize, bool bold, engine::Color color, SDL_FRect box,
                 engine::TextAlign align);

  // Ends a frame: forgets the textures not drawn in the last few frames.
  void endFrame();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    std::uint64_t lastUsed = 0;
  };
  using Key =
      std::tuple<std::string, int, bool, std::uint32_t, int, int>;  // text, px, bold, rgba, wrap, align

  TTF_Font* font(int pixelSize, bool bold);
  const Entry* entry(const std::string& text, int pixelSize, bool bold, SDL_Color color, int wrap,
                     engine::TextAlign align);

  SDL_Renderer* renderer_;
  std::map<std::pair<int, bool>, TTF_Font*> fonts_;
  std::map<Key, Entry> entries_;
  std::uint64_t frame_ = 0;
};

}  // namespace frontend
