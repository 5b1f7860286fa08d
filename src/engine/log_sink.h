#pragma once
// The game's log: one line per event, never secrets. Lines are kept for readers (the automation
// driver drains them) and may also be echoed (the desktop game prints them to stderr).

#include <functional>
#include <string>

#include "engine/event_log.h"

namespace engine {

class LogSink {
 public:
  void line(std::string text);
  EventLog<std::string>& lines() { return lines_; }
  std::vector<std::string> drain() { return lines_.drain(); }
  // Called with every line as it is written (nullptr: no echo).
  void setEcho(std::function<void(const std::string&)> echo) { echo_ = std::move(echo); }

 private:
  EventLog<std::string> lines_;
  std::function<void(const std::string&)> echo_;
};

}  // namespace engine
