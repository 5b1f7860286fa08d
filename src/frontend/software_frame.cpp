#include "frontend/software_frame.h"

#include <SDL_image.h>

#include <stdexcept>

namespace frontend {

SoftwareFrame::SoftwareFrame(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) {
    throw std::runtime_error("a frame needs a positive size");
  }
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface_ == nullptr) {
    throw std::runtime_error(std::string("no frame surface: ") + SDL_GetError());
  }
  renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (renderer_ == nullptr) {
    SDL_FreeSurface(surface_);
    throw std::runtime_error(std::string("no software renderer: ") + SDL_GetError());
  }
  painter_ = std::make_unique<FramePainter>(renderer_, surface_);
}

SoftwareFrame::~SoftwareFrame() {
  painter_.reset();  // its textures belong to the renderer
  SDL_DestroyRenderer(renderer_);
  SDL_FreeSurface(surface_);
}

void SoftwareFrame::draw(const engine::Scene& scene, const FrameView& view) {
  painter_->draw(scene, view);
  SDL_RenderPresent(renderer_);
}

bool SoftwareFrame::savePng(const std::string& file, std::string* error) const {
  if (IMG_SavePNG(surface_, file.c_str()) != 0) {
    if (error != nullptr) {
      *error = "cannot write " + file + ": " + IMG_GetError();
    }
    return false;
  }
  return true;
}

std::uint32_t SoftwareFrame::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return 0;
  }
  const auto* row =
      static_cast<const std::uint8_t*>(surface_->pixels) + static_cast<std::ptrdiff_t>(y) * surface_->pitch;
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

}  // namespace frontend
