// `candyworks`: the game. In a window by default; `--headless` runs the automation driver and
// `--demo` the self-playing demo. Without a display the window run says so and plays the demo.

#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/demo.h"
#include "app/driver.h"
#include "app/options.h"
#include "app/session.h"
#include "frontend/portrait_fit.h"
#include "frontend/sdl_context.h"
#include "frontend/window_app.h"

namespace {

// `--size` names the window. The game's own screen is the part of it the front end shows it in
// (frontend::gameArea): all of a phone-shaped window, the 9:16 middle of a landscape or tablet
// one, which gets the phone's layout with the backdrop beside it.
struct Screens {
  app::Options options;  // with the game's screen in `session`
  int windowWidth = 0, windowHeight = 0;
};

Screens portraitScreen(app::Options options) {
  Screens s;
  s.windowWidth = options.session.screenWidth;
  s.windowHeight = options.session.screenHeight;
  const frontend::PortraitArea area = frontend::portraitArea(s.windowWidth, s.windowHeight);
  options.session.screenWidth = area.w;
  options.session.screenHeight = area.h;
  s.options = std::move(options);
  return s;
}

// The session, or nothing once the reason it could not be set up has been printed.
std::unique_ptr<app::Session> openSession(const app::SessionOptions& options) {
  std::string error;
  std::unique_ptr<app::Session> session = app::Session::open(options, &error);
  if (session == nullptr) {
    std::cerr << "candyworks: " << error << '\n';
  }
  return session;
}

// Runs `play` on a started session and its automation driver, both sized for the game's screen
// in the window `given` names (screenshots are of the whole window). 1 when no session opens.
template <class Play>
int runDriven(const app::Options& given, Play&& play) {
  const Screens screens = portraitScreen(given);
  const std::unique_ptr<app::Session> session = openSession(screens.options.session);
  if (session == nullptr) {
    return 1;
  }
  session->startGame();
  app::Driver driver(*session, app::softwareScreenshots(*session, screens.windowWidth, screens.windowHeight));
  return play(*session, driver, screens.options);
}

int runHeadless(const app::Options& given) {
  return runDriven(given, [](app::Session&, app::Driver& driver, const app::Options& options) {
    if (options.script) {
      std::ifstream script(*options.script);
      if (!script) {
        std::cerr << "candyworks: cannot read the script " << *options.script << '\n';
        return 2;
      }
      return driver.run(script, std::cout);
    }
    return driver.run(std::cin, std::cout);
  });
}

int runDemo(const app::Options& given) {
  return runDriven(given, [](app::Session& session, app::Driver& driver, const app::Options& options) {
    app::DemoSettings settings;
    settings.screenshotDir = options.screenshots;
    return app::runDemo(session, driver, settings, std::cout);
  });
}

int runWindow(app::Options options) {
  std::string reason;
  if (!frontend::displayAvailable(reason)) {
    std::cerr << "candyworks: " << reason << "; playing the demo instead\n";
    options.session.simulatedClock = true;
    return runDemo(options);
  }
  // The window's own size; the front end gives the game its screen in it once it is open.
  const int windowWidth = options.session.screenWidth, windowHeight = options.session.screenHeight;
  options.session = portraitScreen(options).options.session;
  const std::unique_ptr<app::Session> opened = openSession(options.session);
  if (opened == nullptr) {
    return 1;
  }
  app::Session& session = *opened;
  session.startGame();
  frontend::WindowHost host;
  host.engine = &session.engine();
  host.frame = [&session](float dt) { session.frame(dt); };
  host.quit = [&session] { session.quit(); };
  host.ads = &session.ads();
  frontend::WindowOptions window;
  window.width = windowWidth;
  window.height = windowHeight;
  std::string error;
  const std::unique_ptr<frontend::WindowApp> app = frontend::WindowApp::open(std::move(host), window, &error);
  if (app == nullptr) {
    std::cerr << "candyworks: " << error << '\n';
    return 1;
  }
  return app->run();
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = app::parseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    std::cerr << "candyworks: " << error << '\n';
    return 2;
  }
  if (options->help) {
    std::cout << app::usage();
    return 0;
  }
  try {
    switch (options->mode) {
      case app::Options::Mode::Headless:
        return runHeadless(*options);
      case app::Options::Mode::Demo:
        return runDemo(*options);
      case app::Options::Mode::Window:
        return runWindow(*options);
    }
  } catch (const std::exception& e) {
    std::cerr << "candyworks: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
