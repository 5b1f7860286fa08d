#pragma once
// The self-playing demo: menu, tutorial skipped, a sale, an upgrade, an unlock, a candy game
// steered by a bot, the chest and a rewarded ad, one summary line a step and, with a folder, one
// screenshot a step. It plays through the automation driver's actions (press a button by name,
// call an operation, move the pointer), so it presses what a player could press; a step whose
// button or operation is missing from the scene says so and the demo goes on.

#include <optional>
#include <ostream>
#include <string>

#include "app/driver.h"
#include "app/session.h"

namespace app {

// Screenshots of the session's current frame (scene and house ad) with the software renderer at
// the engine's screen size. The renderer is made on first use, so runs that take no screenshot
// never start SDL.
Driver::Screenshot softwareScreenshots(Session& session);

struct DemoSettings {
  std::optional<std::string> screenshotDir;  // created if missing
  double candyGameSeconds = 120.0;           // the bot gives up after this much game time
};

// Plays the demo on a started session; returns the process exit code.
int runDemo(Session& session, Driver& driver, const DemoSettings& settings, std::ostream& out);

// The bot's aim for one frame: the screen pixel the pointer goes to (origin bottom-left), or
// nothing when there is nothing to chase. It keeps the ball under the lowest falling object:
// the object's x, the ball's own height.
std::optional<engine::Vec2> botAim(const engine::Scene& scene);

}  // namespace app
