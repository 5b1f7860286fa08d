#include "frontend/draw_primitives.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace frontend {
namespace {

// Bounding-box area (pixels) above which a one-colour polygon is filled in rows.
constexpr float kSpanFillArea = 4096;

Uint8 channel(float v) {
  return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Enough segments that a curve looks round at its size, few enough to stay cheap.
int segmentsFor(float radius, int minimum) {
  return std::clamp(static_cast<int>(radius * 0.6f), minimum, 48);
}

}  // namespace

Color scaled(Color c, float factor) {
  return {c.r * factor, c.g * factor, c.b * factor, c.a};
}
Color mixed(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Color withAlpha(Color c, float alpha) {
  return {c.r, c.g, c.b, alpha};
}
Color greyed(Color c, float amount) {
  const float grey = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
  return mixed(c, Color(grey, grey, grey, c.a), amount);
}
SDL_Color toSdl(Color c) {
  return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

Primitives::Primitives(SDL_Renderer* renderer) : renderer_(renderer) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

void Primitives::vertex(SDL_FPoint p, SDL_Color c) {
  vertices_.push_back(SDL_Vertex{p, c, SDL_FPoint{0, 0}});
}

void Primitives::commit(std::size_t firstIndex, int base) {
  for (std::size_t i = firstIndex; i < indices_.size(); ++i) {
    indices_[i] += base;
  }
  // Keep batches bounded; SDL copies them into its own command queue anyway.
  if (vertices_.size() > 16384) {
    flush();
  }
}

void Primitives::flush() {
  if (!indices_.empty()) {
    SDL_RenderGeometry(renderer_, nullptr, vertices_.data(), static_cast<int>(vertices_.size()),
                       indices_.data(), static_cast<int>(indices_.size()));
  }
  vertices_.clear();
  indices_.clear();
}

void Primitives::fillRect(SDL_FRect r, Color c) {
  if (r.w <= 0 || r.h <= 0 || c.a <= 0) {
    return;
  }
  flush();  // what was drawn before lies beneath
  const SDL_Color s = toSdl(c);
  // Opaque fills skip blending: the software renderer then fills with plain stores.
  SDL_SetRenderDrawBlendMode(renderer_, s.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, s.r, s.g, s.b, s.a);
  SDL_RenderFillRectF(renderer_, &r);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

void Primitives::roundedOutline(SDL_FRect r, float radius, std::vector<SDL_FPoint>& out, int segments) const {
  out.clear();
  radius = std::clamp(radius, 0.0f, std::min(r.w, r.h) * 0.5f);
  if (radius < 0.75f && segments == 0) {
    out = {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
    return;
  }
  const int n = segments > 0 ? segments : segmentsFor(radius, 4);
  // Corner centres clockwise from top-left, each sweeping a quarter turn (y grows downwards).
  const SDL_FPoint centres[4] = {{r.x + radius, r.y + radius},
                                 {r.x + r.w - radius, r.y + radius},
                                 {r.x + r.w - radius, r.y + r.h - radius},
                                 {r.x + radius, r.y + r.h - radius}};
  for (int corner = 0; corner < 4; ++corner) {
    const float start = kPi + static_cast<float>(corner) * kPi * 0.5f;
    for (int i = 0; i <= n; ++i) {
      const float a = start + kPi * 0.5f * static_cast<float>(i) / static_cast<float>(n);
      out.push_back({centres[corner].x + std::cos(a) * radius, centres[corner].y + std::sin(a) * radius});
    }
  }
}

void Primitives::roundedRect(SDL_FRect r, float radius, Color top, Color bottom) {
  if (r.w <= 0 || r.h <= 0 || (top.a <= 0 && bottom.a <= 0)) {
    return;
  }
  // Filled entirely with whole-pixel rectangles: the rounded rows are one rectangle each, the
  // straight middle a few shaded bands. Corners made of triangle fans left a row and a column
  // next to each fan's centre unfilled by SDL's rasteriser, which showed what lay beneath as a
  // thin line; rectangles meet without seams or overlaps (overlaps would darken the see-through
  // shadows), and the software renderer fills them far faster than it tests triangle pixels.
  const float x0 = std::round(r.x), y0 = std::round(r.y);
  const float x1 = std::round(r.x + r.w), y1 = std::round(r.y + r.h);
  if (x1 <= x0 || y1 <= y0) {
    return;
  }
  const float w = x1 - x0, h = y1 - y0;
  radius = std::clamp(radius, 0.0f, std::min(w, h) * 0.5f);
  auto colourAt = [&](float y) { return mixed(top, bottom, std::clamp((y - y0) / h, 0.0f, 1.0f)); };
  // Rows within the corners' height get a span each, from the top and the bottom inwards.
  auto span = [&](float row) {
    const float centre = row + 0.5f;
    const float dy = std::max(0.0f, std::max(y0 + radius - centre, centre - (y1 - radius)));
    const float in = radius - std::sqrt(std::max(0.0f, radius * radius - dy * dy));
    const float a = std::round(x0 + in), b = std::round(x1 - in);
    if (b > a) {
      fillRect({a, row, b - a, 1}, colourAt(centre));
    }
  };
  const float curved = std::floor(radius + 0.5f);
  for (float i = 0; i < curved; ++i) {
    span(y0 + i);
    if (y1 - 1 - i > y0 + i) {
      span(y1 - 1 - i);
    }
  }
  const float midTop = y0 + curved, midBottom = y1 - curved;
  if (midBottom <= midTop) {
    return;
  }
  // The straight middle in bands about 4 px high, each starting where the last one ended.
  const int n = top == bottom ? 1 : std::clamp(static_cast<int>((midBottom - midTop) / 4.0f), 1, 64);
  float b0 = midTop;
  for (int i = 0; i < n; ++i) {
    const float b1 =
        std::round(midTop + (midBottom - midTop) * static_cast<float>(i + 1) / static_cast<float>(n));
    if (b1 > b0) {
      fillRect({x0, b0, w, b1 - b0}, colourAt((b0 + b1) * 0.5f));
    }
    b0 = b1;
  }
}

void Primitives::roundedFrame(SDL_FRect r, float radius, float width, Color c) {
  const int base = static_cast<int>(vertices_.size());
  const std::size_t firstIndex = indices_.size();
  if (r.w <= 0 || r.h <= 0 || width <= 0 || c.a <= 0) {
    return;
  }
  std::vector<SDL_FPoint> outer;
  radius = std::clamp(radius, 0.0f, std::min(r.w, r.h) * 0.5f);
  const int segments = segmentsFor(std::max(radius, 1.0f), 4);
  roundedOutline(r, radius, outer, segments);
  const SDL_FRect inner{r.x + width, r.y + width, r.w - 2 * width, r.h - 2 * width};
  if (inner.w <= 0 || inner.h <= 0) {
    roundedRect(r, radius, c, c);
    return;
  }
  // Same corner segment count on both outlines so the points pair up into a strip.
  roundedOutline(inner, std::max(radius - width, 0.0f), outline_, segments);
  const SDL_Color s = toSdl(c);
  const int n = static_cast<int>(outer.size());
  for (int i = 0; i < n; ++i) {
    vertex(outer[static_cast<std::size_t>(i)], s);
    vertex(outline_[static_cast<std::size_t>(i)], s);
  }
  for (int i = 0; i < n; ++i) {
    const int a = 2 * i, b = 2 * i + 1, c2 = 2 * ((i + 1) % n), d = 2 * ((i + 1) % n) + 1;
    indices_.insert(indices_.end(), {a, b, c2, b, d, c2});
  }
  commit(firstIndex, base);
}

void Primitives::ellipse(SDL_FPoint middle, float rx, float ry, float angle, Color centre, Color rim,
                         SDL_FPoint highlight) {
  const int base = static_cast<int>(vertices_.size());
  const std::size_t firstIndex = indices_.size();
  if (rx <= 0 || ry <= 0 || (centre.a <= 0 && rim.a <= 0)) {
    return;
  }
  const float c = std::cos(angle), s = std::sin(angle);
  auto place = [&](float lx, float ly) {
    return SDL_FPoint{middle.x + lx * c - ly * s, middle.y + lx * s + ly * c};
  };
  // Horizontal slices (in the ellipse's own frame), each split at the highlight's column: small
  // triangles whose bounding boxes add up to about the ellipse's own, whatever its size. The
  // shade at a point follows its distance from the highlight.
  const float hx = highlight.x * rx, hy = highlight.y * ry;
  auto shade = [&](float lx, float ly) {
    const float dx = (lx - hx) / (rx * (1.0f + std::abs(highlight.x)));
    const float dy = (ly - hy) / (ry * (1.0f + std::abs(highlight.y)));
    return toSdl(mixed(centre, rim, std::clamp(std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f)));
  };
  const int slices = std::clamp(static_cast<int>(ry / 4.0f), 5, 24);
  for (int i = 0; i <= slices; ++i) {
    // Slices closer together near the poles, where the outline curves fastest.
    const float t = -std::cos(kPi * static_cast<float>(i) / static_cast<float>(slices));
    const float ly = t * ry;
    const float half = rx * std::sqrt(std::max(0.0f, 1.0f - t * t));
    const float mx = std::clamp(hx, -half, half);
    vertex(place(-half, ly), shade(-half, ly));
    vertex(place(mx, ly), shade(mx, ly));
    vertex(place(half, ly), shade(half, ly));
  }
  for (int i = 0; i < slices; ++i) {
    const int a = 3 * i, b = 3 * (i + 1);
    indices_.insert(indices_.end(), {a, a + 1, b, a + 1, b + 1, b, a + 1, a + 2, b + 1, a + 2, b + 2, b + 1});
  }
  commit(firstIndex, base);
}

void Primitives::ring(SDL_FPoint middle, float r, float width, Color col) {
  const int base = static_cast<int>(vertices_.size());
  const std::size_t firstIndex = indices_.size();
  if (r <= 0 || width <= 0 || col.a <= 0) {
    return;
  }
  const int n = segmentsFor(r * 2.0f, 16);
  const SDL_Color s = toSdl(col);
  const float inner = std::max(r - width, 0.0f);
  for (int i = 0; i < n; ++i) {
    const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
    vertex({middle.x + std::cos(a) * r, middle.y + std::sin(a) * r}, s);
    vertex({middle.x + std::cos(a) * inner, middle.y + std::sin(a) * inner}, s);
  }
  for (int i = 0; i < n; ++i) {
    const int a = 2 * i, b = 2 * i + 1, c = 2 * ((i + 1) % n), d = 2 * ((i + 1) % n) + 1;
    indices_.insert(indices_.end(), {a, b, c, b, d, c});
  }
  commit(firstIndex, base);
}

void Primitives::spans(std::span<const SDL_FPoint> points, Color c) {
  float top = points[0].y, bottom = points[0].y;
  for (const SDL_FPoint& p : points) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // Rows whose pixel centres lie inside; in each, the columns whose centres lie inside.
  const int first = static_cast<int>(std::ceil(top - 0.5f)),
            last = static_cast<int>(std::ceil(bottom - 0.5f));
  const std::size_t n = points.size();
  int runStart = first;
  float runA = 0, runB = -1;
  auto emit = [&](int endRow) {
    if (runB > runA && endRow > runStart) {
      fillRect({runA, static_cast<float>(runStart), runB - runA, static_cast<float>(endRow - runStart)}, c);
    }
  };
  for (int row = first; row < last; ++row) {
    const float y = static_cast<float>(row) + 0.5f;
    float left = std::numeric_limits<float>::infinity(), right = -left;
    for (std::size_t i = 0; i < n; ++i) {
      const SDL_FPoint a = points[i], b = points[(i + 1) % n];
      if ((a.y <= y) == (b.y <= y)) {
        continue;  // the edge does not cross this row
      }
      const float x = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
      left = std::min(left, x);
      right = std::max(right, x);
    }
    const float a = std::ceil(left - 0.5f), b = std::ceil(right - 0.5f);
    // Rows with the same columns (an upright rectangle's, most of a face's) merge into one fill.
    if (a != runA || b != runB) {
      emit(row);
      runStart = row;
      runA = a;
      runB = b;
    }
  }
  emit(last);
}

void Primitives::polygon(std::span<const SDL_FPoint> points, Color c) {
  const int base = static_cast<int>(vertices_.size());
  const std::size_t firstIndex = indices_.size();
  if (points.size() < 3 || c.a <= 0) {
    return;
  }
  {
    // Big one-colour shapes (a backdrop, the floor) are filled row by row: the software
    // renderer's triangles test every pixel of their bounding box, rectangles just store.
    float x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const SDL_FPoint& p : points) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    if ((x1 - x0) * (y1 - y0) > kSpanFillArea) {
      spans(points, c);
      return;
    }
  }
  const SDL_Color s = toSdl(c);
  for (const SDL_FPoint& p : points) {
    vertex(p, s);
  }
  for (int i = 1; i + 1 < static_cast<int>(points.size()); ++i) {
    indices_.insert(indices_.end(), {0, i, i + 1});
  }
  commit(firstIndex, base);
}

void Primitives::polygon(std::span<const SDL_FPoint> points, std::span<const Color> colors) {
  const int base = static_cast<int>(vertices_.size());
  const std::size_t firstIndex = indices_.size();
  if (points.size() < 3 || colors.size() != points.size()) {
    return;
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    vertex(points[i], toSdl(colors[i]));
  }
  for (int i = 1; i + 1 < static_cast<int>(points.size()); ++i) {
    indices_.insert(indices_.end(), {0, i, i + 1});
  }
  commit(firstIndex, base);
}

void Primitives::line(SDL_FPoint a, SDL_FPoint b, float width, Color c, bool roundEnds) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len <= 0 || width <= 0) {
    return;
  }
  const float nx = -dy / len * width * 0.5f, ny = dx / len * width * 0.5f;
  const SDL_FPoint quad[4] = {
      {a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
  polygon(quad, c);
  if (!roundEnds) {
    return;
  }
  // Round joints so polylines (the tick, the cross) have no notches.
  circle(a, width * 0.5f, c);
  circle(b, width * 0.5f, c);
}

}  // namespace frontend
