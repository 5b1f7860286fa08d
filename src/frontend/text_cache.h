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
#include "frontend/fill_budget.h"

namespace frontend {

// Where a text landed and whether it fitted its box.
struct TextDrawn {
  SDL_FRect area{};     // the pixels the text covers (empty for empty text)
  bool fits = true;     // false: even at the smallest size it runs out of its box (then it is cut)
  float pixelSize = 0;  // the size it was drawn at
};

class TextCache {
 public:
  // The renderer must outlive the cache. Needs SDL_ttf started (SdlContext::Need::Text).
  explicit TextCache(SDL_Renderer* renderer);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // Draws `text` inside `box` (window pixels), centred vertically and aligned horizontally. It
  // keeps to the box: one line at the asked size when it fits; otherwise one line shrunk a little;
  // otherwise wrapped between words and shrunk until the block fits (a word is never broken).
  TextDrawn draw(const std::string& text, float pixelSize, bool bold, engine::Color color, SDL_FRect box,
                 engine::TextAlign align);

  // Ends a frame: forgets the textures and layouts not drawn in the last few frames.
  void endFrame();
  std::size_t size() const { return entries_.size(); }
  // The pass's budget for rendering lines (none by default); a text it leaves for a later pass
  // is not drawn in this one. The budget must outlive the cache.
  void setFillBudget(FillBudget* budget) { budget_ = budget; }

 private:
  struct Entry {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    std::uint64_t lastUsed = 0;
  };
  // How a text sits in a box of a given size: the pixel size and the lines, joined by newlines.
  struct Layout {
    std::string lines;
    int pixelSize = 0;
    bool wrapped = false;
    bool fits = true;
    std::uint64_t lastUsed = 0;
  };
  using Key = std::tuple<std::string, int, bool, std::uint32_t, int>;  // lines, px, bold, rgba, align
  using LayoutKey = std::tuple<std::string, int, bool, int, int>;      // text, px, bold, box w, box h

  TTF_Font* font(int pixelSize, bool bold);
  const Layout* layout(const std::string& text, int pixelSize, bool bold, int boxW, int boxH);
  const Entry* entry(const std::string& lines, int pixelSize, bool bold, SDL_Color color, bool wrapped,
                     engine::TextAlign align);

  SDL_Renderer* renderer_;
  std::map<std::pair<int, bool>, TTF_Font*> fonts_;
  std::map<Key, Entry> entries_;
  std::map<LayoutKey, Layout> layouts_;
  std::uint64_t frame_ = 0;
  FillBudget* budget_ = nullptr;
};

}  // namespace frontend
