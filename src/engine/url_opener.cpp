/*
 * Records each URL before forwarding it; drain() returns the entries past drained_ and leaves the
 * full history in opened_.
 */
#include "engine/url_opener.h"

namespace engine {

void RecordingUrlOpener::openUrl(const std::string& url) {
  opened_.push_back(url);
  if (forward_) {
    forward_(url);
  }
}

std::vector<std::string> RecordingUrlOpener::drain() {
  std::vector<std::string> out(opened_.begin() + static_cast<std::ptrdiff_t>(drained_), opened_.end());
  drained_ = opened_.size();
  return out;
}

}  // namespace engine
