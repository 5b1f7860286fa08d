#pragma once
// The automation driver: one JSON command a line in, exactly one JSON answer a line out.
// {"ok":true,...} or {"ok":false,"error":"..."}; a malformed or unknown command is answered and
// the driver goes on with the next line.

#include <functional>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "app/session.h"

namespace app {

class Driver {
 public:
  // Draws the current frame into a PNG of the session's screen size; false with a reason.
  using Screenshot = std::function<bool(const std::string& file, std::string* error)>;

  explicit Driver(Session& session, Screenshot screenshot = {});

  // Reads commands until the input ends or a "quit" command; answers each on `out`.
  // Returns the process exit code.
  int run(std::istream& in, std::ostream& out);

  // One command line to its answer. Sets quitRequested() after "quit".
  nlohmann::ordered_json handleLine(const std::string& line);
  nlohmann::ordered_json handle(const nlohmann::json& command);
  bool quitRequested() const { return quit_; }

 private:
  using Answer = nlohmann::ordered_json;
  Answer frames(const nlohmann::json& c);
  Answer load(const nlohmann::json& c);
  Answer idle(const nlohmann::json& c);
  Answer call(const nlohmann::json& c);
  Answer buttons(const nlohmann::json& c);
  Answer press(const nlohmann::json& c);
  Answer pointer(const nlohmann::json& c);
  Answer dump(const nlohmann::json& c);
  Answer object(const nlohmann::json& c);
  Answer kv(const nlohmann::json& c);
  Answer clock(const nlohmann::json& c);
  Answer auth(const nlohmann::json& c);
  Answer tuning(const nlohmann::json& c);
  Answer cloud(const nlohmann::json& c);
  Answer ads(const nlohmann::json& c);
  Answer screenshot(const nlohmann::json& c);
  Answer pause(const nlohmann::json& c);
  Answer quit(const nlohmann::json& c);

  Session& session_;
  Screenshot screenshot_;
  std::uint64_t soundCursor_ = 0;
  std::uint64_t logCursor_ = 0;
  bool quit_ = false;
};

}  // namespace app
