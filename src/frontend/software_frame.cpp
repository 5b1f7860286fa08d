/*
 * Draws scenes into a 32-bit memory surface and hands the pixels out as a PNG or one at a time.
 * create() builds a chain of font engine, surface, renderer and painter, and the destructor takes
 * the last three down in reverse before the font engine goes. savePng() and pixel() read the
 * surface as it stands, so draw() has to come first.
 */
#include "frontend/software_frame.h"

#include <SDL_image.h>

#include <utility>

namespace frontend {
namespace {

std::unique_ptr<SoftwareFrame> noFrame(std::string* error, const std::string& reason) {
  if (error != nullptr) {
    *error = reason;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<SoftwareFrame> SoftwareFrame::create(int width, int height, std::string* error) {
  if (width <= 0 || height <= 0) {
    return noFrame(error, "a frame needs a positive size");
  }
  std::unique_ptr<SdlContext> text = SdlContext::start(SdlContext::Need::Text, error);
  if (!text) {
    return nullptr;
  }
  std::unique_ptr<SoftwareFrame> frame(new SoftwareFrame(std::move(text), width, height));
  // The frame owns each piece as soon as it is made, so an early return below frees what exists
  // through the destructor, whose null checks serve this case.
  frame->surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (frame->surface_ == nullptr) {
    return noFrame(error, std::string("no frame surface: ") + SDL_GetError());
  }
  frame->renderer_ = SDL_CreateSoftwareRenderer(frame->surface_);
  if (frame->renderer_ == nullptr) {
    return noFrame(error, std::string("no software renderer: ") + SDL_GetError());
  }
  frame->painter_ = std::make_unique<FramePainter>(frame->renderer_, frame->surface_);
  return frame;
}

SoftwareFrame::SoftwareFrame(std::unique_ptr<SdlContext> text, int width, int height)
    : text_(std::move(text)), width_(width), height_(height) {}

SoftwareFrame::~SoftwareFrame() {
  painter_.reset();  // its textures belong to the renderer
  if (renderer_ != nullptr) {
    SDL_DestroyRenderer(renderer_);
  }
  if (surface_ != nullptr) {
    SDL_FreeSurface(surface_);
  }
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
  // Rows are pitch bytes apart, which may be more than width * 4. With a pitch of 40, pixel (2, 1)
  // starts at byte 40 + 8 = 48.
  const auto* row =
      static_cast<const std::uint8_t*>(surface_->pixels) + static_cast<std::ptrdiff_t>(y) * surface_->pitch;
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

}  // namespace frontend
