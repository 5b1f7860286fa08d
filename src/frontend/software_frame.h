#pragma once
// Frames drawn without a display: SDL's software renderer on a memory surface of a fixed size.
// Serves the driver's screenshot command, the demo and the tests and benchmarks.

#include <SDL.h>

#include <memory>
#include <string>

#include "engine/scene.h"
#include "frontend/frame_painter.h"
#include "frontend/sdl_context.h"

namespace frontend {

class SoftwareFrame {
 public:
  // Null, with a one-line reason in *error (which may be null), when the size is not positive or
  // SDL cannot start its font engine or make the surface or the renderer.
  static std::unique_ptr<SoftwareFrame> create(int width, int height, std::string* error);
  ~SoftwareFrame();
  SoftwareFrame(const SoftwareFrame&) = delete;
  SoftwareFrame& operator=(const SoftwareFrame&) = delete;

  void draw(const engine::Scene& scene, const FrameView& view);
  // Writes the last drawn frame as a PNG; false with a reason. The folder must exist.
  bool savePng(const std::string& file, std::string* error) const;

  FramePainter& painter() { return *painter_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // 0xAARRGGBB of a pixel of the last frame (x right, y down from the top-left corner).
  std::uint32_t pixel(int x, int y) const;

 private:
  SoftwareFrame(std::unique_ptr<SdlContext> text, int width, int height);

  std::unique_ptr<SdlContext> text_;  // declared first: it outlives the renderer and the surface
  int width_;
  int height_;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<FramePainter> painter_;
};

}  // namespace frontend
