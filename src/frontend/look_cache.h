#pragma once
// Pictures of looks that repeat, kept as textures. SDL's software renderer fills triangles pixel
// by pixel through a bounding-box test, so a shaded card or a ribbed pumpkin costs far more to
// draw than to copy; a frame mostly shows the same looks as the last one. A look is painted once
// into its own picture, keyed by everything that changes it (kind, pixel size, colours, state,
// a rotation bucket), and copied from then on.
//
// The picture keeps its transparency: it is painted twice, over black and over white, and the two
// results give each pixel's coverage and colour. Shadows and gloss layered over nothing therefore
// come out as they would have been painted straight onto the frame.

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "frontend/draw_primitives.h"
#include "frontend/fill_budget.h"

namespace frontend {

// Bytes that tell looks apart. Callers round floats to the precision that shows.
class LookKey {
 public:
  template <typename T>
  LookKey& operator<<(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const char*>(&value);
    bytes_.append(p, sizeof(T));
    return *this;
  }
  LookKey& operator<<(const std::string& text) {
    *this << static_cast<std::uint32_t>(text.size());
    bytes_ += text;
    return *this;
  }
  LookKey& operator<<(Color c) {
    const SDL_Color s = toSdl(c);
    return *this << s.r << s.g << s.b << s.a;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class LookCache {
 public:
  // `target` is the renderer the pictures are copied onto; it must outlive the cache. The least
  // recently drawn pictures go once more than `maxEntries` or `maxBytes` are kept.
  // `targetSurface`: the surface a software `target` draws into. Pictures are then blitted onto
  // it directly, run-length encoded: their transparent and opaque runs cost next to nothing,
  // where the renderer's own copy blends every pixel.
  explicit LookCache(SDL_Renderer* target, SDL_Surface* targetSurface = nullptr,
                     std::size_t maxEntries = 1024, std::size_t maxBytes = 48u << 20);
  ~LookCache();
  LookCache(const LookCache&) = delete;
  LookCache& operator=(const LookCache&) = delete;

  // Copies the look's w×h picture with its top-left corner at (x, y) on the target; on a miss,
  // `paint` first draws it with origin at the picture's top-left. False when SDL could not make
  // the picture (the caller then draws the look directly). `painted`, when given, gets the size
  // the copied picture was painted at.
  bool draw(const LookKey& key, int w, int h, int x, int y, const std::function<void(Primitives&)>& paint,
            SDL_Point* painted = nullptr);

  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }
  std::uint64_t misses() const { return misses_; }
  // The pass's budget for painting pictures (none by default); a look whose picture it leaves
  // for a later pass is not drawn in this one. The budget must outlive the cache.
  void setFillBudget(FillBudget* budget) { budget_ = budget; }
  void clear();

 private:
  struct Entry {
    std::string key;
    SDL_Texture* texture = nullptr;  // for the renderer, or
    SDL_Surface* surface = nullptr;  // for the software target's surface
    int dx = 0, dy = 0;              // where the kept part (transparent border trimmed) starts
    int w = 0, h = 0;                // its size
    int paintedW = 0, paintedH = 0;  // the size it was painted at, before the trim
  };
  using Lru = std::list<Entry>;

  // Paints the look and keeps the part of it that is not transparent; false when SDL refuses.
  bool paintPicture(int w, int h, const std::function<void(Primitives&)>& paint, Entry& out);
  void blit(const Entry& e, int x, int y);
  void evict();

  SDL_Renderer* target_;
  SDL_Surface* targetSurface_;
  std::size_t maxEntries_;
  std::size_t maxBytes_;
  Lru lru_;  // most recently drawn first
  std::unordered_map<std::string, Lru::iterator> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t misses_ = 0;
  FillBudget* budget_ = nullptr;
};

}  // namespace frontend
