// The command line every program of ours reads through: the forms it takes, the errors it gives
// and the help it writes, on a small table of flags of each kind.

#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Nested in Settings so that the width flag has to reach its field through platform::nested, two
// member pointers deep.
struct Window {
  int width = 540;
};

// What the flags write into. The initial values are part of the tests: Defaults and
// EmptyVariableIsUnset expect 4 threads, and the screen test expects the rate to be 1 still after
// a refusal.
struct Settings {
  int threads = 4;
  double rate = 1;
  std::string name;
  std::vector<std::string> files;
  bool quiet = false;
  bool slow = false;
  Window window;
};

// The table is built on the first call and shared by the tests after that, so it must stay
// constant; what varies is the Settings each test passes in. A row gives the flag, its environment
// variable or nullptr, its help and its setter. The expected errors and help below quote these
// ranges and words: raising the limit of 64 threads, for one, changes three messages.
const std::vector<platform::Flag<Settings>>& flags() {
  static const std::vector<platform::Flag<Settings>> kFlags = {
      {"--threads", "TEST_THREADS", "workers", platform::integer(&Settings::threads, 1, 64)},
      {"--rate", "TEST_RATE", "per minute", platform::real(&Settings::rate, 0)},
      {"--name", nullptr, "what to call it", platform::text(&Settings::name, "NAME")},
      {"--file", nullptr, "a file to read; give it again for more",
       platform::appendTo(&Settings::files, "FILE")},
      {"--quiet", nullptr, "say nothing", platform::setTo(&Settings::quiet, true)},
      {"--pace", nullptr, "how fast",
       platform::oneOf(&Settings::slow, {{"fast", false}, {"slow", true}}, "PACE")},
      {"--window-width-in-pixels", nullptr,
       "a help long enough to be wrapped: the window's width in pixels, which a flag this long shows below "
       "its name rather than beside it, and then on as many lines as it takes",
       platform::integer(platform::nested(&Settings::window, &Window::width), 64, 8192, "PIXELS")},
  };
  return kFlags;
}

// A case with an empty `error` must supply `check`, because the test calls it without looking, and
// calling an empty std::function throws. The failing cases leave it as {}, since they never get
// that far.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string error;  // empty: parsing succeeds and `check` looks at the settings
  std::function<void(const Settings&)> check;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a Case
// would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Only the TEST_P cases use this fixture, and they are listed under Cases/CommandLine. The plain
// TESTs further down share the name but derive from ::testing::Test.
class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, ReadsTheFormsAndNamesWhatIsWrong) {
  const Case& c = GetParam();
  Settings settings;
  const platform::ParsedCommandLine parsed =
      platform::parseCommandLine(flags(), c.args, settings, [&](const char* name) -> const char* {
        // Variables come from the case's own map, so whatever is set in the real environment
        // cannot change a result. The pointer returned points into that map, which outlives the
        // call.
        const auto it = c.env.find(name);
        return it == c.env.end() ? nullptr : it->second.c_str();
      });
  if (c.error.empty()) {
    // An ASSERT rather than an EXPECT: after a failed parse the settings mean nothing, so `check`
    // must not run on them.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_FALSE(parsed.help);
    c.check(settings);
  } else {
    EXPECT_FALSE(parsed.ok);
    // The whole message is compared, because its wording is what a user reads: the flag or
    // variable at fault, what it expects and what it got.
    EXPECT_EQ(parsed.error, c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        Case{"Defaults",
             {},
             {},
             "",
             [](const Settings& s) {
               EXPECT_EQ(s.threads, 4);
               EXPECT_TRUE(s.files.empty());
               EXPECT_FALSE(s.quiet);
             }},
        Case{"ValueAfterASpaceOrAnEquals",
             {"--threads", "8", "--rate=2.5", "--name=a=b"},
             {},
             "",
             [](const Settings& s) {
               EXPECT_EQ(s.threads, 8);
               EXPECT_EQ(s.rate, 2.5);
               EXPECT_EQ(s.name, "a=b");  // split at the first '='
             }},
        Case{"SwitchAndChoiceAndNestedField",
             {"--quiet", "--pace", "slow", "--window-width-in-pixels", "1080"},
             {},
             "",
             [](const Settings& s) {
               // The switch takes no word of its own, so "--pace" right after it is read as the
               // next flag. "slow" becomes true through the choice table, and 1080 lies within 64
               // to 8192.
               EXPECT_TRUE(s.quiet);
               EXPECT_TRUE(s.slow);
               EXPECT_EQ(s.window.width, 1080);
             }},
        Case{"RepeatedFlagKeepsEachValueAndAPlainOneTheLast",
             {"--file", "a.json", "--name", "first", "--file=b.json", "--name", "second"},
             {},
             "",
             [](const Settings& s) {
               // Both spellings append to the same list, in the order given, while a text flag
               // overwrites what it held.
               EXPECT_EQ(s.files, (std::vector<std::string>{"a.json", "b.json"}));
               EXPECT_EQ(s.name, "second");
             }},
        Case{"TheWordAfterAFlagIsItsValueWhateverItLooksLike",
             {"--name", "--quiet"},
             {},
             "",
             [](const Settings& s) {
               EXPECT_EQ(s.name, "--quiet");
               // Still false, so the word was used up as the name and not read a second time as a
               // switch.
               EXPECT_FALSE(s.quiet);
             }},
        Case{"EnvironmentAndTheFlagWins",
             {"--rate", "3"},
             {{"TEST_THREADS", "16"}, {"TEST_RATE", "9"}},
             "",
             [](const Settings& s) {
               // No flag sets the threads, so the variable's 16 replaces the default 4. The rate
               // has both, and the flag's 3 beats the variable's 9.
               EXPECT_EQ(s.threads, 16);
               EXPECT_EQ(s.rate, 3);
             }},
        Case{"EmptyVariableIsUnset",
             {},
             {{"TEST_THREADS", ""}},
             "",
             [](const Settings& s) { EXPECT_EQ(s.threads, 4); }},
        Case{"BadVariable",
             {"--threads", "2"},
             {{"TEST_THREADS", "lots"}},
             "TEST_THREADS expects a whole number from 1 to 64, got \"lots\"",
             {}},
        Case{"UnknownFlag", {"--colour=red"}, {}, "unknown argument --colour (see --help)", {}},
        Case{"UnknownWord", {"--quiet", "extra"}, {}, "unknown argument extra (see --help)", {}},
        Case{"MissingValue", {"--quiet", "--threads"}, {}, "--threads expects a value", {}},
        Case{"EmptyText", {"--name="}, {}, "--name expects a value", {}},
        Case{"SwitchWithAValue", {"--quiet=yes"}, {}, "--quiet takes no value", {}},
        Case{"WholeNumberAboveItsRange",
             {"--threads", "65"},
             {},
             "--threads expects a whole number from 1 to 64, got \"65\"",
             {}},
        Case{"WholeNumberWithAFraction",
             {"--threads=2.5"},
             {},
             "--threads expects a whole number from 1 to 64, got \"2.5\"",
             {}},
        Case{"NegativeNumberIsAValueToRefuse",
             {"--rate", "-3"},
             {},
             "--rate expects a number of at least 0, got \"-3\"",
             {}},
        Case{"NotANumber", {"--rate", "nan"}, {}, "--rate expects a number of at least 0, got \"nan\"", {}},
        Case{"UnknownChoice", {"--pace", "brisk"}, {}, "--pace expects fast or slow, got \"brisk\"", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// "--bogus" is in no table and would be an error if it were reached, so a successful parse shows
// that reading ended at the help flag.
TEST(CommandLine, HelpStopsReading) {
  for (const char* help : {"--help", "-h"}) {
    Settings settings;
    const platform::ParsedCommandLine parsed =
        platform::parseCommandLine(flags(), {"--quiet", help, "--bogus"}, settings);
    EXPECT_TRUE(parsed.ok) << help;
    EXPECT_TRUE(parsed.help) << help;
  }
}

// A value refused on the command line alone (a secret that every user would see there) is
// refused with the program's own line, and the same value from the environment is taken.
TEST(CommandLine, ScreenSeesTheCommandLineOnly) {
  // A screen refuses by returning false with the message in `error`. This one objects to a single
  // pair, --rate with 7, and lets the rest through.
  const platform::CommandLineScreen noSecrets = [](const char* flag, const std::string& value,
                                                   std::string* error) {
    if (std::string(flag) == "--rate" && value == "7") {
      *error = "--rate 7 is a secret";
      return false;
    }
    return true;
  };
  // Supplies the very value the screen refuses, so the only difference between the two parses is
  // where the 7 came from.
  const platform::EnvLookup env = [](const char* name) -> const char* {
    return std::string(name) == "TEST_RATE" ? "7" : nullptr;
  };
  Settings fromEnvironment;
  EXPECT_TRUE(platform::parseCommandLine(flags(), {}, fromEnvironment, env, noSecrets).ok);
  EXPECT_EQ(fromEnvironment.rate, 7);

  Settings fromFlag;
  const platform::ParsedCommandLine parsed =
      platform::parseCommandLine(flags(), {"--rate=7"}, fromFlag, {}, noSecrets);
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.error, "--rate 7 is a secret");
  EXPECT_EQ(fromFlag.rate, 1) << "the screen runs before the setter";
}

TEST(CommandLine, HelpListsEveryFlagWithItsValueAndVariable) {
  const std::string help =
      platform::commandLineHelp({"usage: test [--FLAG VALUE]...", "Tests the help.", "A note.\n"}, flags());
  // rfind with position 0 can match only at the very start, so this is a prefix test; a match
  // elsewhere gives npos, not 0.
  EXPECT_EQ(help.rfind("usage: test [--FLAG VALUE]...\nTests the help.\n\n", 0), 0u) << help;
  // Help text starts after 26 characters: "  --threads N" takes 13 and is padded with 13 spaces. "
  // --window-width-in-pixels PIXELS" takes 33, which leaves no room, so its help begins on the
  // next line at the same column.
  for (const char* line :
       {"  --threads N             workers\n", "                          env: TEST_THREADS\n",
        "  --quiet                 say nothing\n", "  --pace PACE             how fast\n",
        "  --window-width-in-pixels PIXELS\n                          a help long enough",
        "  -h, --help              this help\n\nA note.\n"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line << "\nin:\n" << help;
  }
  std::istringstream lines(help);
  // The long help of the width flag is what puts this limit to the test, since it has to be
  // wrapped to fit.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 100u) << line;
  }
}

}  // namespace
