// The session's tuning: the service's answer, else the kept copy, else the built-in values,
// fixed once for the session.

#include "game/persistence/live_tuning.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/memory_key_value_store.h"

namespace game {
namespace {

// The document is pasted in as raw JSON, not as a quoted string, so it must be valid JSON itself.
// The published stamp is fixed, so two answers differ only in version and document.
std::string served(int version, const std::string& document) {
  return R"({"version":)" + std::to_string(version) + R"(,"published":1767225600,"document":)" + document +
         "}";
}

// Index 2 is the only price set, e.g. 250000 gives [0,0,250000,0,0,0,0,0,0,0], so reading level
// 2's price is enough to tell which document is in use.
std::string kLevel2At(int price) {
  return R"({"levelPrices":[0,0,)" + std::to_string(price) + ",0,0,0,0,0,0,0]}";
}

// Level 2's price under the built-in values. It differs from the 250000 and 400000 used below, so
// a price identifies its source.
constexpr double kToday = 1e6;

struct Start {
  const char* name;
  std::optional<std::string> answer;  // nullopt: the service could not be reached
  std::optional<std::string> kept;
  const char* source;
  int version;
  double level2;
  std::optional<std::string> keptAfter;  // what the store holds afterwards (nullopt: no key)
  const char* logged;                    // the start of the one log line, or "" for none
};

void PrintTo(const Start& start, std::ostream* os) {
  *os << start.name;
}

class SessionTuning : public ::testing::TestWithParam<Start> {};

TEST_P(SessionTuning, FallsBackFromTheServiceToTheKeptCopyToTheBuiltInValues) {
  const Start& c = GetParam();
  platform::MemoryKeyValueStore store;
  // The order matters: the kept copy is stored before LiveTuning is built, and the answer or
  // failure arrives before forSession, which fixes the choice for the session.
  if (c.kept) {
    store.setString(LiveTuning::kKeptKey, *c.kept);
  }
  std::vector<std::string> log;
  LiveTuning live(store, [&log](const std::string& line) { log.push_back(line); });
  if (c.answer) {
    live.answered(*c.answer);
  } else {
    // Failing to reach the service is not logged through this callback: the Offline row takes this
    // path and expects an empty log.
    live.failed("tuning: GET /v1/tuning: Could not establish connection");
  }
  const EconomyTuning& tuning = live.forSession("player-1");
  EXPECT_EQ(levelPrice(tuning, 2), c.level2);
  EXPECT_EQ(live.describe()["source"], c.source);
  EXPECT_EQ(live.describe()["version"], c.version);
  EXPECT_EQ(live.describe()["values"]["levelPrices"][2], tuning.levelPrices[2]);
  if (c.keptAfter) {
    // The text is compared whole. A refused answer must leave the older copy in place, and a
    // damaged copy stays as it was.
    EXPECT_EQ(store.getString(LiveTuning::kKeptKey), *c.keptAfter);
  } else {
    EXPECT_FALSE(store.has(LiveTuning::kKeptKey));
  }
  if (*c.logged == '\0') {
    EXPECT_TRUE(log.empty()) << log.front();
  } else {
    // Stops the test here when the log is empty, since log[0] below would then be out of range.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(c.logged, 0), 0u) << log[0];
  }
}

const std::string kGood = served(2, kLevel2At(250000));
const std::string kOlder = served(1, kLevel2At(400000));
// An answer that nothing is published, which is not the same as no answer: the source is "service"
// with version 0, and this text replaces an older kept copy.
const std::string kNothing = R"({"version":0,"document":null})";

INSTANTIATE_TEST_SUITE_P(
    Starts, SessionTuning,
    ::testing::Values(
        Start{"NothingAnywhere", std::nullopt, std::nullopt, "built-in", 0, kToday, std::nullopt, ""},
        Start{"NothingPublished", kNothing, std::nullopt, "service", 0, kToday, std::nullopt, ""},
        Start{"Published", kGood, std::nullopt, "service", 2, 250000, kGood, ""},
        Start{"NewerPublished", kGood, kOlder, "service", 2, 250000, kGood, ""},
        Start{"Offline", std::nullopt, kOlder, "kept", 1, 400000, kOlder, ""},
        Start{"RefusedAnswer", served(3, R"({"tripTimes":[5,10,-20,30,40,50,60,70,80,90]})"), kOlder, "kept",
              1, 400000, kOlder,
              "tuning not used: the service's tuning: document.tripTimes[2]: must be from 0.1 to 86400, got "
              "-20"},
        Start{"AnswerNotJson", std::string("<html>"), kOlder, "kept", 1, 400000, kOlder,
              "tuning not used: the service's tuning: not valid JSON"},
        Start{"KeptDamaged", std::nullopt, std::string(R"({"version":1,"document":{"levelPrize":1}})"),
              "built-in", 0, kToday, std::string(R"({"version":1,"document":{"levelPrize":1}})"),
              "tuning not used: the kept tuning: document.levelPrize: unknown field"},
        // Rolled back to the built-in values: the next offline start must not bring back the old one.
        Start{"RolledBackToNothing", kNothing, kOlder, "service", 0, kToday, kNothing, ""}),
    [](const ::testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

TEST(SessionTuning, IsFixedOnceForTheSessionAndALaterAnswerIsOnlyKept) {
  platform::MemoryKeyValueStore store;
  LiveTuning live(store);
  // Nobody signed in yet: the built-in values, nothing fixed.
  EXPECT_EQ(levelPrice(live.forSession(""), 2), kToday);
  EXPECT_TRUE(live.describe().is_null());

  // This call comes before any answer, so it fixes the built-in values for the session. The 250000
  // that arrives next may only reach the store.
  EXPECT_EQ(levelPrice(live.forSession("player-1"), 2), kToday);
  live.answered(kGood);
  live.poll();
  EXPECT_EQ(levelPrice(live.forSession("player-1"), 2), kToday) << "never changed mid-session";
  EXPECT_EQ(live.describe()["source"], "built-in");
  EXPECT_EQ(store.getString(LiveTuning::kKeptKey), kGood) << "kept for the next start";

  // A second object over the same store stands for the next start. It gets no answer at all, so
  // 250000 can only come from the kept copy.
  LiveTuning next(store);
  EXPECT_EQ(levelPrice(next.forSession("player-1"), 2), 250000);
}

}  // namespace
}  // namespace game
