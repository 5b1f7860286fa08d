#include "frontend/sdl_context.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <stdexcept>

namespace frontend {
namespace {

// TTF_Init and TTF_Quit are reference counted by SDL_ttf itself.
void startText() {
  if (TTF_Init() != 0) {
    throw std::runtime_error(std::string("the font engine could not start: ") + TTF_GetError());
  }
}

}  // namespace

SdlContext::SdlContext(Need need) : need_(need) {
  switch (need) {
    case Need::Text:
      startText();
      break;
    case Need::Video:
      if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        throw std::runtime_error(std::string("no display: ") + SDL_GetError());
      }
      try {
        startText();
      } catch (...) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw;
      }
      break;
    case Need::Audio:
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        throw std::runtime_error(std::string("no audio: ") + SDL_GetError());
      }
      break;
  }
}

SdlContext::~SdlContext() {
  switch (need_) {
    case Need::Text:
      TTF_Quit();
      break;
    case Need::Video:
      TTF_Quit();
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      break;
    case Need::Audio:
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      break;
  }
}

bool displayAvailable(std::string& reason) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const bool headlessDriver =
      driver != nullptr && (std::string(driver) == "offscreen" || std::string(driver) == "dummy");
  if (headlessDriver) {
    return true;
  }
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    reason = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    reason = std::string("no display: ") + SDL_GetError();
    return false;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

}  // namespace frontend
