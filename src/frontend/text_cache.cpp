/*
 * Draws UI text through three stores: open fonts, the layout chosen for a text in a box of a given
 * size, and rendered lines as textures. A draw first asks for a layout, which measures at falling
 * sizes until the text fits, then for the texture of exactly those lines at that size, and copies
 * it into place. Layouts and textures are stamped with one shared frame counter that endFrame
 * advances, and stale ones are swept there. The stores are ordered maps, so pointers to their
 * elements stay good while others are added, until a sweep erases them.
 */
#include "frontend/text_cache.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "frontend/draw_primitives.h"
#include "frontend/embedded_font.h"

namespace frontend {
namespace {

constexpr std::uint64_t kKeepFrames = 90;  // about 1.5 s at 60 fps
constexpr int kMinPixelSize = 6;

// Red lands in the top byte and alpha in the lowest, so {255, 0, 0, 128} becomes 0xFF000080. The
// channels are widened before the shift because 255 << 24 does not fit a signed 32-bit int.
std::uint32_t packed(SDL_Color c) {
  return (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) | (std::uint32_t{c.b} << 8) | c.a;
}

}  // namespace

TextCache::TextCache(SDL_Renderer* renderer) : renderer_(renderer) {}

// Fonts have to be closed before SDL_ttf shuts down and textures destroyed while their renderer is
// alive, so the cache must go before both.
TextCache::~TextCache() {
  for (auto& [key, e] : entries_) {
    SDL_DestroyTexture(e.texture);
  }
  for (auto& [key, f] : fonts_) {
    TTF_CloseFont(f);
  }
}

TTF_Font* TextCache::font(int pixelSize, bool bold) {
  const auto key = std::make_pair(pixelSize, bold);
  if (auto it = fonts_.find(key); it != fonts_.end()) {
    return it->second;
  }
  const auto bytes = embeddedFont(bold);
  // The font goes on reading glyphs from these bytes after it is opened, so the embedded data must
  // stay in memory as long as the font does.
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  // The 1 hands the stream over to SDL_ttf, which closes it with the font; closing it here as well
  // would free it twice.
  TTF_Font* f = rw != nullptr ? TTF_OpenFontRW(rw, 1, pixelSize) : nullptr;
  if (f != nullptr) {
    TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
  }
  fonts_[key] = f;  // a font that fails to open stays null: its texts are skipped, not retried
  return f;
}

namespace {

// The words of `text` and the line breaks it asks for ("\n"). A long run of spaces, which only
// a line of its own could have been meant to make room for, breaks the line too.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  int spaces = 0;
  for (char ch : text) {
    if (ch == ' ' || ch == '\n') {
      if (!word.empty()) {
        words.push_back(std::move(word));
      }
      word.clear();
      // A newline starts the count again, so spaces on either side of it are not added together.
      spaces = ch == ' ' ? spaces + 1 : 0;
      // Testing for exactly 3 gives one break per run, however long: a word, five spaces and a
      // word become word, newline, word. A run at the start of the text or right after a break
      // adds none.
      const bool gap = spaces == 3 && !words.empty() && words.back() != "\n";
      if (ch == '\n' || gap) {
        words.emplace_back("\n");
      }
    } else {
      word += ch;
      spaces = 0;
    }
  }
  if (!word.empty()) {
    words.push_back(std::move(word));
  }
  // A run at the end pushed its break at the third space; left in, it would give the block an
  // empty last line.
  if (spaces >= 3 && !words.empty() && words.back() == "\n") {
    words.pop_back();  // trailing spaces
  }
  return words;
}

int widthOf(TTF_Font* f, const std::string& s) {
  int w = 0, h = 0;
  TTF_SizeUTF8(f, s.c_str(), &w, &h);
  return w;
}

// Greedy lines of at most `width` pixels; false when a single word is wider than that (it then
// has a line of its own).
bool wrapInto(TTF_Font* f, const std::vector<std::string>& words, int width, std::string& out, int& count) {
  out.clear();
  count = 1;
  bool fits = true;
  std::string line;
  for (const std::string& word : words) {
    if (word == "\n") {
      // An asked-for break closes the line even when it is empty, so two in a row leave a blank
      // line.
      out += line + "\n";
      line.clear();
      ++count;
      continue;
    }
    std::string longer = line;
    if (!longer.empty()) {
      longer += ' ';
    }
    longer += word;
    if (widthOf(f, longer) <= width) {
      line = longer;
      continue;
    }
    // The word is measured alone because `longer` may be too wide only for what already stands on
    // the line. Wrapping goes on after a misfit, since at the smallest size the lines are used
    // anyway.
    if (widthOf(f, word) > width) {
      fits = false;
    }
    // There is no line to close yet; breaking here would put an empty line above the wide word.
    if (line.empty()) {
      line = word;
      continue;
    }
    out += line + "\n";
    line = word;
    ++count;
  }
  out += line;
  return fits;
}

}  // namespace

const TextCache::Layout* TextCache::layout(const std::string& text, int pixelSize, bool bold, int boxW,
                                           int boxH) {
  LayoutKey key{text, pixelSize, bold, boxW, boxH};
  if (auto it = layouts_.find(key); it != layouts_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  // A line may overhang the box by a pixel of rounding; the block's height is the font's line
  // height, which includes room above and below the letters.
  const int width = boxW + 1;
  const float tall = static_cast<float>(boxH) * 1.05f + 1.0f;
  // The floor is 35 % of the asked size but at least 6 pixels: 40 may shrink to 14, while 12 stops
  // at 6 because its 35 % is only 4.
  const int smallest = std::max(kMinPixelSize, pixelSize * 35 / 100);
  Layout l;
  l.pixelSize = pixelSize;
  l.lines = text;
  const bool breaks = text.find('\n') != std::string::npos;
  // One line, shrunk down to three quarters at most.
  for (int px = pixelSize; !breaks && px >= std::max(smallest, pixelSize * 3 / 4); px = px * 19 / 20) {
    TTF_Font* f = font(px, bold);
    if (f == nullptr) {
      return nullptr;
    }
    // The text is measured as it stands, so a long run of spaces that fits on one line stays
    // spaces and becomes a break only in the wrapping below. A 20 pixel text is tried at 20, 19,
    // 18, 17, 16 and 15.
    if (widthOf(f, text) <= width && static_cast<float>(TTF_FontHeight(f)) <= tall) {
      l.pixelSize = px;
      l.lastUsed = frame_;
      return &layouts_.emplace(std::move(key), std::move(l)).first->second;
    }
    if (px * 19 / 20 == px) {
      break;
    }
  }
  // Wrapped between words, shrunk until the block fits.
  const std::vector<std::string> words = wordsOf(text);
  l.fits = false;
  // The max makes the last try land exactly on the floor, which the equality test below needs to
  // end the loop: 40, 36, 32, 28, 25, 22, 19, 17, 15, 14.
  for (int px = pixelSize;; px = std::max(smallest, px * 9 / 10)) {
    TTF_Font* f = font(px, bold);
    if (f == nullptr) {
      return nullptr;
    }
    std::string lines;
    int count = 0;
    const bool wordsFit = wrapInto(f, words, width, lines, count);
    // Three lines with a line skip of 24 and a font height of 26 take 24 * 2 + 26 = 74 pixels.
    const float height = static_cast<float>(TTF_FontLineSkip(f) * (count - 1) + TTF_FontHeight(f));
    // Stored on each try, so when nothing fits, the layout kept is the one at the smallest size
    // with `fits` still false.
    l.pixelSize = px;
    l.lines = std::move(lines);
    l.wrapped = count > 1;
    if (wordsFit && height <= tall) {
      l.fits = true;
      break;
    }
    if (px == smallest) {
      break;
    }
  }
  l.lastUsed = frame_;
  return &layouts_.emplace(std::move(key), std::move(l)).first->second;
}

const TextCache::Entry* TextCache::entry(const std::string& lines, int pixelSize, bool bold, SDL_Color color,
                                         bool wrapped, engine::TextAlign align) {
  // Alignment only moves the lines of a block against each other, so a single line gets -1 and
  // shares one texture whatever its alignment.
  Key key{lines, pixelSize, bold, packed(color), wrapped ? static_cast<int>(align) : -1};
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second.lastUsed = frame_;
    return &it->second;
  }
  // Asked only on a miss, so textures already made are drawn whatever the budget says. Nothing is
  // stored here, and the next draw tries again.
  if (budget_ != nullptr && !budget_->mayFill()) {
    return nullptr;  // rendered in a later pass
  }
  TTF_Font* f = font(pixelSize, bold);
  if (f == nullptr) {
    return nullptr;
  }
  // The glyphs are rendered opaque and the colour's alpha goes on the texture below. It is set
  // once, at creation, which is why alpha is part of the key.
  const SDL_Color opaque{color.r, color.g, color.b, 255};
  SDL_Surface* surface = nullptr;
  if (wrapped) {
    TTF_SetFontWrappedAlign(f, align == engine::TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                               : align == engine::TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                   : TTF_WRAPPED_ALIGN_CENTER);
    // The lines are already broken: a wrap width of 0 breaks at the newlines only.
    surface = TTF_RenderUTF8_Blended_Wrapped(f, lines.c_str(), opaque, 0);
  } else {
    surface = TTF_RenderUTF8_Blended(f, lines.c_str(), opaque);
  }
  if (surface == nullptr) {
    return nullptr;
  }
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
  const int w = surface->w, h = surface->h;
  SDL_FreeSurface(surface);
  if (texture == nullptr) {
    return nullptr;
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureAlphaMod(texture, color.a);
  auto [it, inserted] = entries_.emplace(std::move(key), Entry{texture, w, h, frame_});
  return &it->second;
}

TextDrawn TextCache::draw(const std::string& text, float pixelSize, bool bold, engine::Color color,
                          SDL_FRect box, engine::TextAlign align) {
  TextDrawn drawn;
  drawn.area = {box.x, box.y, 0, 0};
  // The negated test turns away NaN along with zero and negative sizes.
  if (text.empty() || !(pixelSize > 0)) {
    return drawn;
  }
  const SDL_Color c = toSdl(color);
  if (c.a == 0) {
    return drawn;
  }
  const int px = std::max(kMinPixelSize, static_cast<int>(std::lround(pixelSize)));
  const int boxW = std::max(0, static_cast<int>(std::floor(box.w)));
  const int boxH = std::max(0, static_cast<int>(std::floor(box.h)));
  if (boxW <= 1 || boxH <= 1) {
    drawn.fits = false;
    return drawn;
  }
  // The layout comes before the texture, so `fits` is known even when the budget puts the
  // rendering off; the area then stays empty and the size 0.
  const Layout* l = layout(text, px, bold, boxW, boxH);
  if (l == nullptr) {
    return drawn;
  }
  drawn.fits = l->fits;
  const Entry* e = entry(l->lines, l->pixelSize, bold, c, l->wrapped, align);
  if (e == nullptr) {
    return drawn;
  }
  drawn.pixelSize = static_cast<float>(l->pixelSize);
  const float w = static_cast<float>(e->width), h = static_cast<float>(e->height);
  float x = box.x + (box.w - w) * 0.5f;
  if (align == engine::TextAlign::Left) {
    x = box.x;
  }
  if (align == engine::TextAlign::Right) {
    x = box.x + box.w - w;
  }
  const SDL_FRect dst{std::round(x), std::round(box.y + (box.h - h) * 0.5f), w, h};
  if (!l->fits) {
    // What cannot fit even at the smallest size is cut at the box rather than spilt over its
    // neighbours.
    SDL_Rect before;
    // The flag is read apart from the rectangle because it decides the restore: the old clip if
    // there was one, otherwise null, which turns clipping off.
    const bool clipped = SDL_RenderIsClipEnabled(renderer_) == SDL_TRUE;
    SDL_RenderGetClipRect(renderer_, &before);
    SDL_Rect mine{static_cast<int>(std::floor(box.x)), static_cast<int>(std::floor(box.y)), boxW, boxH};
    SDL_Rect both = mine;
    if (clipped) {
      SDL_IntersectRect(&before, &mine, &both);
    }
    SDL_RenderSetClipRect(renderer_, &both);
    SDL_RenderCopyF(renderer_, e->texture, nullptr, &dst);
    SDL_RenderSetClipRect(renderer_, clipped ? &before : nullptr);
  } else {
    SDL_RenderCopyF(renderer_, e->texture, nullptr, &dst);
  }
  drawn.area = dst;
  return drawn;
}

void TextCache::endFrame() {
  ++frame_;
  // With a sweep every 30 frames and a limit of 90, an entry goes 91 to 120 frames after its last
  // draw: one last drawn in frame 30 survives the sweep at 120 and goes at 150. Fonts stay open
  // until the destructor.
  if (frame_ % 30 != 0) {
    return;
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (frame_ - it->second.lastUsed > kKeepFrames) {
      SDL_DestroyTexture(it->second.texture);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = layouts_.begin(); it != layouts_.end();) {
    it = frame_ - it->second.lastUsed > kKeepFrames ? layouts_.erase(it) : std::next(it);
  }
}

}  // namespace frontend
