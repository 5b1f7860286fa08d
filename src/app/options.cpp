/*
 * Turns the command-line arguments into an Options value and produces the help text. One flag
 * table drives both parseOptions() and usage(), so a flag added there is parsed and documented
 * together. Most entries write straight into a field of Options or of its nested session, while
 * the clock and the screen size go through parsers of their own. Once the table has been applied,
 * parseOptions() derives the clock mode from the fields it set.
 */
#include "app/options.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/command_line.h"

namespace app {
namespace {

using platform::nested;

// Splits at the first 'x', so "540x960" gives width 540 and height 960. The options change only
// after both numbers have passed; a refused text leaves them as they were.
bool parseScreenSize(Options& o, const std::string& text, std::string* why) {
  const auto x = text.find('x');
  int width = 0;
  int height = 0;
  // from_chars stops quietly at the first character that is not a digit, so the end pointer is
  // checked too: "960px" reads 960 but is refused. An empty part or a number too large for int
  // fails through ec.
  const auto whole = [](const std::string& part, int& out) {
    const char* end = part.data() + part.size();
    const auto result = std::from_chars(part.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
  };
  if (x == std::string::npos || !whole(text.substr(0, x), width) || !whole(text.substr(x + 1), height) ||
      width < 64 || height < 64 || width > 8192 || height > 8192) {
    *why = "expects WIDTHxHEIGHT in pixels from 64x64 to 8192x8192, e.g. 540x960, got \"" + text + "\"";
    return false;
  }
  o.session.screenWidth = width;
  o.session.screenHeight = height;
  return true;
}

bool parseClock(Options& o, const std::string& text, std::string* why) {
  std::intmax_t seconds = 0;
  if (!platform::readWholeNumber(text, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max(), &seconds, why)) {
    *why = "expects whole seconds since the Unix epoch, got \"" + text + "\"";
    return false;
  }
  // Setting this also puts a window on simulated time, because parseOptions() tests whether
  // clockStart has a value.
  o.session.clockStart = seconds;
  return true;
}

const std::vector<platform::Flag<Options>>& flags() {
  static const std::vector<platform::Flag<Options>> kFlags = {
      {"--headless", nullptr, "the automation driver: JSON commands on stdin or from --script FILE",
       platform::setTo(&Options::mode, Options::Mode::Headless)},
      {"--script", nullptr, "with --headless: the commands from FILE instead of standard input",
       platform::text(&Options::script, "FILE")},
      {"--demo", nullptr, "the game plays itself", platform::setTo(&Options::mode, Options::Mode::Demo)},
      {"--screenshots", nullptr, "with --demo: a folder to keep a PNG of each step in",
       platform::text(&Options::screenshots, "DIR")},
      {"--data-dir", nullptr, "where the game keeps its saves (default: $XDG_DATA_HOME/candyworks)",
       platform::text(nested(&Options::session, &SessionOptions::dataDir), "DIR")},
      {"--seed", nullptr, "the game's random draws and the house ads' choices",
       platform::integer(nested(&Options::session, &SessionOptions::seed))},
      {"--clock",
       nullptr,
       "the game's wall clock starts at T (seconds since 1970, UTC) and runs on with the game's frames, in a "
       "window too (default: the real clock; the driver and the demo always keep a clock of their own, from "
       "now)",
       {"T", parseClock}},
      {"--cloud", nullptr, "a cloud service to save to (default: the embedded one in --data-dir)",
       platform::text(nested(&Options::session, &SessionOptions::cloudUrl), "URL")},
      {"--size",
       nullptr,
       "the window, or the screenshots' picture, in pixels (default 540x960)",
       {"WxH", parseScreenSize}},
  };
  return kFlags;
}

}  // namespace

std::string usage() {
  return platform::commandLineHelp(
      {"usage: candyworks [--headless [--script FILE] | --demo [--screenshots DIR]]\n"
       "                  [--data-dir DIR] [--seed N] [--clock T] [--cloud URL] [--size WxH]",
       "Plays Candyworks in a window (the demo when there is no display), drives it from JSON commands, or\n"
       "lets it play itself."},
      flags());
}

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error) {
  Options options;
  // The flags fill in options as a side effect, so on failure the partly filled value is dropped.
  // The clock mode has to wait until after this call, when both the mode and clockStart are final.
  const platform::ParsedCommandLine parsed = platform::parseCommandLine(flags(), args, options);
  if (!parsed.ok) {
    if (error != nullptr) {
      *error = parsed.error;
    }
    return std::nullopt;
  }
  options.help = parsed.help;
  // Automation and the demo run on simulated time so that a run is the same however fast the
  // machine is; a window given --clock runs on it too, from that moment.
  options.session.simulatedClock =
      options.mode != Options::Mode::Window || options.session.clockStart.has_value();
  return options;
}

}  // namespace app
