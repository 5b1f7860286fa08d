#pragma once
// Process-wide SDL set-up shared by the window, the software frames and the sound output. SDL's
// subsystems are reference counted, so every user holds one of these for as long as it draws or
// plays; the last one out shuts SDL down.

#include <memory>
#include <string>

namespace frontend {

class SdlContext {
 public:
  enum class Need { Text, Video, Audio };

  // Null, with SDL's reason in *error (which may be null), when the subsystem cannot start (Video
  // without a display, for instance). Text needs no display: it serves the software frames.
  static std::unique_ptr<SdlContext> start(Need need, std::string* error);
  ~SdlContext();
  SdlContext(const SdlContext&) = delete;
  SdlContext& operator=(const SdlContext&) = delete;

 private:
  explicit SdlContext(Need need) : need_(need) {}

  Need need_;
};

// Whether a window can be opened here (a display or a video driver that needs none).
bool displayAvailable(std::string& reason);

}  // namespace frontend
