/*
 * Each line is echoed before its text moves into the log.
 */
#include "engine/log_sink.h"

namespace engine {

void LogSink::line(std::string text) {
  if (echo_) {
    echo_(text);
  }
  lines_.append(std::move(text));
}

}  // namespace engine
