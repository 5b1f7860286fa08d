/*
 * Maps a stated need to the SDL or SDL_ttf start-up it takes, and ties the matching shutdown to
 * the lifetime of the object handed back. The constructor starts nothing: start() brings the
 * subsystems up first and builds an object only after full success, so the destructor has one
 * complete set to undo. displayAvailable() stands apart and leaves nothing running.
 */
#include "frontend/sdl_context.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>

namespace frontend {
namespace {

bool noSdl(std::string* error, const std::string& reason) {
  if (error != nullptr) {
    *error = reason;
  }
  return false;
}

// TTF_Init and TTF_Quit are reference counted by SDL_ttf itself.
bool startText(std::string* error) {
  if (TTF_Init() != 0) {
    return noSdl(error, std::string("the font engine could not start: ") + TTF_GetError());
  }
  return true;
}

bool startSubsystems(SdlContext::Need need, std::string* error) {
  switch (need) {
    case SdlContext::Need::Text:
      return startText(error);
    case SdlContext::Need::Video:
      if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        return noSdl(error, std::string("no display: ") + SDL_GetError());
      }
      // A failure here yields no object whose destructor could undo the video start, so it is
      // given back by hand.
      if (!startText(error)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return false;
      }
      return true;
    case SdlContext::Need::Audio:
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return noSdl(error, std::string("no audio: ") + SDL_GetError());
      }
      return true;
  }
  return noSdl(error, "unknown SDL need");
}

}  // namespace

std::unique_ptr<SdlContext> SdlContext::start(Need need, std::string* error) {
  if (!startSubsystems(need, error)) {
    return nullptr;
  }
  return std::unique_ptr<SdlContext>(new SdlContext(need));
}

SdlContext::~SdlContext() {
  // Has to mirror startSubsystems() case by case, one quit per init, with text going down before
  // video.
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
  // A variable that is set does not prove a display answers, so video is started once for real.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    reason = std::string("no display: ") + SDL_GetError();
    return false;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

}  // namespace frontend
