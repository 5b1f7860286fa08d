// The command line as the game reads it: what each run mode makes of --clock.

#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// --clock sets where the game's wall clock starts in every mode, the window's included: there the
// clock starts at that moment and runs on with the game's frames, so a window run can be started
// "three hours later" to see the time-away catch-up.
TEST(Options, ClockStartsTheWallClockInEveryMode) {
  const struct {
    std::vector<std::string> args;
    bool simulated;
  } cases[] = {
      {{"--clock", "1700000000"}, true},
      {{"--headless", "--clock", "1700000000"}, true},
      {{"--demo", "--clock", "1700000000"}, true},
      {{}, false},  // a plain window run keeps the real clock
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(no options)") : c.args.front());
    std::string error;
    const auto options = app::parseOptions(c.args, &error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->session.simulatedClock, c.simulated);
    if (c.simulated) {
      EXPECT_EQ(options->session.clockStart, 1700000000);
    }
  }
  const std::string help = app::usage();
  EXPECT_NE(help.find("--clock"), std::string::npos);
  EXPECT_NE(help.find("window"), std::string::npos) << "the help says what --clock does in a window:\n"
                                                    << help;
}

}  // namespace
