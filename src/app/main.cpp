// `candyworks`: the game. In a window by default; `--headless` runs the automation driver and
// `--demo` the self-playing demo.

#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/options.h"
#include "app/session.h"

namespace {

int runHeadless(const app::Options& options) {
  app::Session session(options.session);
  session.startGame();
  app::Driver driver(session);
  if (options.script) {
    std::ifstream script(*options.script);
    if (!script) {
      std::cerr << "candyworks: cannot read the script " << *options.script << '\n';
      return 2;
    }
    return driver.run(script, std::cout);
  }
  return driver.run(std::cin, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = app::parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::cerr << "candyworks: " << error << '\n' << app::usage();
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
      case app::Options::Mode::Window:
        std::cerr << "candyworks: this build has no window or demo yet; run with --headless\n";
        return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "candyworks: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
