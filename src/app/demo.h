#pragma once
// The self-playing demo: menu, tutorial skipped, a sale, an upgrade, an unlock, a candy game
// steered by a bot, the chest and a rewarded ad, one summary line a step and, with a folder, one
// screenshot a step. It plays through the automation driver's actions (press a button by name,
// call an operation, move the pointer), so it presses what a player could press; a step whose
// button or operation is missing from the scene says so and the demo goes on.

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "app/driver.h"
#include "app/session.h"

namespace app {

// Screenshots of the session's current frame (scene and house ad) with the software renderer,
// as a window of `windowWidth` × `windowHeight` pixels shows it (0: the engine's screen size). The
// renderer is made on first use, so runs that take no screenshot never start SDL.
Driver::Screenshot softwareScreenshots(Session& session, int windowWidth = 0, int windowHeight = 0);

struct DemoSettings {
  std::optional<std::string> screenshotDir;  // created if missing
  double candyGameSeconds = 120.0;           // the bot gives up after this much game time
};

// One candy game as the bot plays it: started with the scene's play button (or operation), then
// steered through the engine's pointer until the game ends or `maxSeconds` of game time pass.
struct BotGame {
  bool started = false;
  std::string how;     // "pressed PlayButton", or why the game did not start
  int pumpkins = 0;    // pumpkins caught (the score sound's plays)
  int chestCubes = 0;  // chest cubes caught
  double seconds = 0;  // game time played
  bool ended = false;  // the game ended by itself (something reached the ground)
  bool chestOffered = false;
};
// `everyFrame` (optional) runs after each frame, e.g. for a screenshot.
BotGame playCandyGame(Session& session, Driver& driver, double maxSeconds,
                      const std::function<void(int frame)>& everyFrame = nullptr);

// Plays the demo on a started session; returns the process exit code.
int runDemo(Session& session, Driver& driver, const DemoSettings& settings, std::ostream& out);

// The bot's aim for one frame: the screen pixel the pointer goes to (origin bottom-left), or
// nothing when there is nothing to chase. It keeps the ball under the lowest falling object:
// the object's x, the ball's own height.
std::optional<engine::Vec2> botAim(const engine::Scene& scene);

}  // namespace app
