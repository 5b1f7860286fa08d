#pragma once
// Command-line options of `candyworks`.

#include <optional>
#include <string>
#include <vector>

#include "app/session.h"

namespace app {

struct Options {
  enum class Mode { Window, Headless, Demo };
  Mode mode = Mode::Window;
  SessionOptions session;
  std::optional<std::string> script;       // headless: commands from this file instead of stdin
  std::optional<std::string> screenshots;  // demo: a folder for one PNG a step
  bool help = false;
};

// Parses the arguments after the program's name; on a bad one returns nothing and puts a one-line
// reason into `error` (if given).
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error);
// The --help text.
std::string usage();

}  // namespace app
