#include "app/options.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

namespace app {
namespace {

template <class T>
bool parseNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, out);
  return result.ec == std::errc() && result.ptr == end;
}

bool parseSize(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  if (x == std::string::npos) {
    return false;
  }
  return parseNumber(text.substr(0, x), width) && parseNumber(text.substr(x + 1), height) && width >= 64 &&
         height >= 64 && width <= 8192 && height <= 8192;
}

void setOptionError(std::string* error, std::string reason) {
  if (error != nullptr) {
    *error = std::move(reason);
  }
}

}  // namespace

const char* usage() {
  return "usage: candyworks [--headless [--script FILE] | --demo [--screenshots DIR]]\n"
         "                  [--data-dir DIR] [--seed N] [--clock UNIX_SECONDS] [--cloud URL] [--size WxH]\n"
         "  (no mode)        play in a window (the demo when there is no display)\n"
         "  --headless       the automation driver: JSON commands on stdin or from --script FILE\n"
         "  --demo           the game plays itself; --screenshots DIR keeps a PNG of each step\n"
         "  --clock T        the game's wall clock starts at T (seconds since 1970, UTC) and runs on\n"
         "                   with the game's frames, in a window too (default: the real clock; the\n"
         "                   driver and the demo always keep a clock of their own, from now)\n"
         "  --size WxH       the window, or the screenshots' picture, in pixels (default 540x960)\n"
         "  --seed N         the game's random draws and the house ads' choices\n"
         "  --cloud URL      a cloud service to save to (default: the embedded one in --data-dir)\n";
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        setOptionError(error, arg + " needs a value");
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--headless") {
      options.mode = Options::Mode::Headless;
    } else if (arg == "--demo") {
      options.mode = Options::Mode::Demo;
    } else if (arg == "--data-dir") {
      if (!value(v)) {
        return std::nullopt;
      }
      options.session.dataDir = v;
    } else if (arg == "--seed") {
      if (!value(v)) {
        return std::nullopt;
      }
      if (!parseNumber(v, options.session.seed)) {
        setOptionError(error, "--seed takes a whole number");
        return std::nullopt;
      }
    } else if (arg == "--clock") {
      if (!value(v)) {
        return std::nullopt;
      }
      std::int64_t t = 0;
      if (!parseNumber(v, t)) {
        setOptionError(error, "--clock takes whole seconds since the Unix epoch");
        return std::nullopt;
      }
      options.session.clockStart = t;
    } else if (arg == "--cloud") {
      if (!value(v)) {
        return std::nullopt;
      }
      options.session.cloudUrl = v;
    } else if (arg == "--size") {
      if (!value(v)) {
        return std::nullopt;
      }
      if (!parseSize(v, options.session.screenWidth, options.session.screenHeight)) {
        setOptionError(error, "--size takes WIDTHxHEIGHT in pixels, e.g. 540x960");
        return std::nullopt;
      }
    } else if (arg == "--script") {
      if (!value(v)) {
        return std::nullopt;
      }
      options.script = v;
    } else if (arg == "--screenshots") {
      if (!value(v)) {
        return std::nullopt;
      }
      options.screenshots = v;
    } else {
      setOptionError(error, "unknown option " + arg);
      return std::nullopt;
    }
  }
  // Automation and the demo run on simulated time so that a run is the same however fast the
  // machine is; a window given --clock runs on it too, from that moment.
  options.session.simulatedClock =
      options.mode != Options::Mode::Window || options.session.clockStart.has_value();
  return options;
}

}  // namespace app
