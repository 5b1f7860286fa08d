#pragma once
// Opening a URL (the rate action's store page). The game talks to the interface; the engine's
// RecordingUrlOpener keeps every URL asked for, so headless runs can show them, and forwards to a
// real opener when the front end installs one.

#include <functional>
#include <string>
#include <vector>

namespace engine {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void openUrl(const std::string& url) = 0;
};

class RecordingUrlOpener : public UrlOpener {
 public:
  void openUrl(const std::string& url) override;
  const std::vector<std::string>& opened() const { return opened_; }
  // URLs opened since the last drain.
  std::vector<std::string> drain();
  // Also hand each URL to a real opener (e.g. SDL_OpenURL in the front end).
  void setForward(std::function<void(const std::string&)> forward) { forward_ = std::move(forward); }

 private:
  std::vector<std::string> opened_;
  std::size_t drained_ = 0;
  std::function<void(const std::string&)> forward_;
};

}  // namespace engine
