#include "frontend/look_cache.h"

#include <algorithm>

namespace frontend {
namespace {

// Paints the look over an opaque grey level into a fresh surface; null when SDL refuses.
SDL_Surface* paintOver(Uint8 level, int w, int h, const std::function<void(Primitives&)>& paint) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    return nullptr;
  }
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  if (renderer == nullptr) {
    SDL_FreeSurface(surface);
    return nullptr;
  }
  SDL_SetRenderDrawColor(renderer, level, level, level, 255);
  SDL_RenderClear(renderer);
  {
    // The inner scope ends the pen before its renderer is destroyed. Its batch must be flushed
    // first, or the last shapes would be missing from the surface.
    Primitives pen(renderer);
    paint(pen);
    pen.flush();
  }
  SDL_RenderFlush(renderer);
  SDL_DestroyRenderer(renderer);
  return surface;
}

}  // namespace

LookCache::LookCache(SDL_Renderer* target, SDL_Surface* targetSurface, std::size_t maxEntries,
                     std::size_t maxBytes)
    : target_(target),
      targetSurface_(targetSurface),
      maxEntries_(std::max<std::size_t>(1, maxEntries)),
      maxBytes_(maxBytes) {}

// The textures belong to the target renderer, so the cache has to be destroyed while that renderer
// still exists.
LookCache::~LookCache() {
  clear();
}

void LookCache::clear() {
  for (Entry& e : lru_) {
    if (e.texture != nullptr) {
      SDL_DestroyTexture(e.texture);
    }
    if (e.surface != nullptr) {
      SDL_FreeSurface(e.surface);
    }
  }
  lru_.clear();
  entries_.clear();
  bytes_ = 0;
}

// The callback has to draw the same thing both times, since any difference between the two
// surfaces is read as transparency. On success the entry owns the texture or surface; on failure
// nothing is left in it to free.
bool LookCache::paintPicture(int w, int h, const std::function<void(Primitives&)>& paint, Entry& out) {
  SDL_Surface* black = paintOver(0, w, h, paint);
  SDL_Surface* white = black != nullptr ? paintOver(255, w, h, paint) : nullptr;
  bool made = false;
  if (white != nullptr) {
    // Over black a pixel shows c·a, over white c·a + (1 − a): their difference is 1 − a, the
    // black one divided by a is the colour. The result lands in `black`.
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
      auto* b = reinterpret_cast<Uint32*>(static_cast<Uint8*>(black->pixels) +
                                          static_cast<std::ptrdiff_t>(y) * black->pitch);
      const auto* wt = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(white->pixels) +
                                                       static_cast<std::ptrdiff_t>(y) * white->pitch);
      for (int x = 0; x < w; ++x) {
        const Uint32 pb = b[x], pw = wt[x];
        Uint32 out = pb | 0xFF000000u;  // fully covered: the same over both backgrounds
        if (pb != pw) {
          int diff = 0;
          for (int shift = 0; shift <= 16; shift += 8) {
            diff += static_cast<int>((pw >> shift) & 0xFF) - static_cast<int>((pb >> shift) & 0xFF);
          }
          // The three channel differences are averaged with rounding. For colour 200 at alpha 128,
          // black shows 100 and white 227: the sum 381 gives 127, so alpha is 128 and the colour
          // comes back as 199.
          const int alpha = std::clamp(255 - (diff + 1) / 3, 0, 255);
          out = static_cast<Uint32>(alpha) << 24;
          for (int shift = 0; alpha > 0 && shift <= 16; shift += 8) {
            const int c = static_cast<int>((pb >> shift) & 0xFF);
            // Rounding can push the quotient past 255, which would spill into the next channel
            // without the limit.
            out |= static_cast<Uint32>(std::min(255, (c * 255 + alpha / 2) / alpha)) << shift;
          }
        }
        b[x] = out;
        if ((out >> 24) != 0) {
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
          bottom = std::max(bottom, y);
        }
      }
    }
    if (right < 0) {
      left = top = 0;  // nothing shows: keep one clear pixel so the look still counts as drawn
      right = bottom = 0;
    }
    out.dx = left;
    out.dy = top;
    out.w = right - left + 1;
    out.h = bottom - top + 1;
    const SDL_Rect part{left, top, out.w, out.h};
    SDL_Surface* kept = SDL_CreateRGBSurfaceWithFormat(0, out.w, out.h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (kept != nullptr) {
      // Copies the pixels with their alpha as they are; blending here would mix them into the
      // empty surface. Blending is switched on afterwards for the drawing.
      SDL_SetSurfaceBlendMode(black, SDL_BLENDMODE_NONE);
      SDL_BlitSurface(black, &part, kept, nullptr);
      SDL_SetSurfaceBlendMode(kept, SDL_BLENDMODE_BLEND);
      if (targetSurface_ != nullptr) {
        SDL_SetSurfaceRLE(kept, 1);
        out.surface = kept;
        made = true;
      } else {
        out.texture = SDL_CreateTextureFromSurface(target_, kept);
        // The texture has its own copy of the pixels, so the surface can go at once.
        SDL_FreeSurface(kept);
        if (out.texture != nullptr) {
          SDL_SetTextureBlendMode(out.texture, SDL_BLENDMODE_BLEND);
        }
        made = out.texture != nullptr;
      }
    }
  }
  SDL_FreeSurface(black);
  SDL_FreeSurface(white);
  return made;
}

void LookCache::blit(const Entry& e, int x, int y) {
  if (e.texture != nullptr) {
    const SDL_Rect dst{x + e.dx, y + e.dy, e.w, e.h};
    SDL_RenderCopy(target_, e.texture, nullptr, &dst);
    return;
  }
  // Straight onto the surface, after what the renderer has queued, where the renderer would draw
  // it: within its viewport (its coordinates start there) and its clip (within the viewport). The
  // renderer keeps its own idea of the surface's clip, so that is put back afterwards.
  SDL_RenderFlush(target_);
  SDL_Rect before;
  SDL_GetClipRect(targetSurface_, &before);
  SDL_Rect view;
  SDL_RenderGetViewport(target_, &view);
  SDL_Rect area = view;
  if (SDL_RenderIsClipEnabled(target_)) {
    SDL_Rect clip;
    SDL_RenderGetClipRect(target_, &clip);
    clip.x += view.x;
    clip.y += view.y;
    if (!SDL_IntersectRect(&view, &clip, &area)) {
      area = {view.x, view.y, 0, 0};
    }
  }
  SDL_SetClipRect(targetSurface_, &area);
  SDL_Rect dst{view.x + x + e.dx, view.y + y + e.dy, e.w, e.h};
  SDL_BlitSurface(e.surface, nullptr, targetSurface_, &dst);
  SDL_SetClipRect(targetSurface_, &before);
}

bool LookCache::draw(const LookKey& key, int w, int h, int x, int y,
                     const std::function<void(Primitives&)>& paint, SDL_Point* painted) {
  if (w <= 0 || h <= 0) {
    return true;
  }
  auto it = entries_.find(key.bytes());
  if (it != entries_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second);
  } else {
    if (budget_ != nullptr && !budget_->mayFill()) {
      return true;  // painted in a later pass
    }
    ++misses_;
    Entry e;
    e.key = key.bytes();
    if (!paintPicture(w, h, paint, e)) {
      return false;
    }
    e.paintedW = w;
    e.paintedH = h;
    bytes_ += static_cast<std::size_t>(e.w) * static_cast<std::size_t>(e.h) * 4;
    lru_.push_front(std::move(e));
    entries_.emplace(key.bytes(), lru_.begin());
    evict();
  }
  blit(lru_.front(), x, y);
  if (painted != nullptr) {
    *painted = {lru_.front().paintedW, lru_.front().paintedH};
  }
  return true;
}

void LookCache::evict() {
  // The front entry is the one about to be drawn: it always stays.
  while (lru_.size() > 1 && (lru_.size() > maxEntries_ || bytes_ > maxBytes_)) {
    Entry& last = lru_.back();
    bytes_ -= static_cast<std::size_t>(last.w) * static_cast<std::size_t>(last.h) * 4;
    if (last.texture != nullptr) {
      SDL_DestroyTexture(last.texture);
    }
    if (last.surface != nullptr) {
      SDL_FreeSurface(last.surface);
    }
    // The key lives in the list node, so the map entry has to go before the node does.
    entries_.erase(last.key);
    lru_.pop_back();
  }
}

}  // namespace frontend
