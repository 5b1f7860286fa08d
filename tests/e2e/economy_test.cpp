// The game scene's economy through the headless driver, over the embedded cloud: what a new
// player sees, a refused sale, and progress that survives quitting the game.

#include <gtest/gtest.h>

#include <string>

#include "game_process.h"

namespace {

using nlohmann::json;

// The answer to the last command of a run, which must have succeeded.
json lastAnswer(const e2e::Run& run) {
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.answers.empty());
  if (run.answers.empty()) {
    return json();
  }
  EXPECT_TRUE(run.answers.back().value("ok", false)) << run.answers.back().dump();
  return run.answers.back();
}

TEST(EconomyDriver, NewPlayerRefusedSaleAndProgressSurvivesAQuit) {
  e2e::ScratchDir dir;
  const auto data = dir.path() / "data";

  const e2e::Run signUp = e2e::runGame(data, {R"({"cmd":"auth","signin":true})"});
  const std::string uid = lastAnswer(signUp).value("uid", "");
  ASSERT_FALSE(uid.empty());

  const e2e::Run firstVisit = e2e::runGame(
      data, {R"({"cmd":"load","scene":"GameScene"})", R"({"cmd":"idle"})", R"({"cmd":"frames","n":30})",
             R"({"cmd":"call","op":"transport","args":[0]})", R"({"cmd":"object","path":"AlertPanel/0/0"})",
             R"({"cmd":"object","path":"LoadingPanel"})", R"({"cmd":"cloud","get":"users/)" + uid + R"("})"});
  ASSERT_EQ(firstVisit.answers.size(), 7u);
  for (const json& answer : firstVisit.answers) {
    EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
  }
  EXPECT_EQ(firstVisit.answers[4]["object"]["text"], "You don't have candy to sell!");
  EXPECT_EQ(firstVisit.answers[4]["object"]["activeInHierarchy"], true);
  EXPECT_EQ(firstVisit.answers[5]["object"]["active"], false);
  // The new player's default record was written.
  const json created = json::parse(firstVisit.answers[6]["json"].get<std::string>());
  EXPECT_EQ(created["level"], 1);
  EXPECT_EQ(created["energy"], 10);

  // Coins and gems for the purchases, then unlock, upgrade and quit.
  const std::string funded =
      R"({"coin":2000,"candy":0,"gem":50,"level":1,"energy":10,)"
      R"("upgrades":[1,0,0,0,0,0,0,0,0,0],"lastOnline":0,"lastEnergyTimer":0,"lastGemAdTimer":0})";
  const e2e::Run secondVisit = e2e::runGame(
      data, {R"({"cmd":"cloud","put":"users/)" + uid + R"(","json":)" + json(funded).dump() + "}",
             R"({"cmd":"load","scene":"GameScene"})", R"({"cmd":"idle"})", R"({"cmd":"frames","n":2})",
             R"({"cmd":"press","object":"UnlockButton[1]"})", R"({"cmd":"call","op":"upgrade","args":[0]})",
             R"({"cmd":"call","op":"boost","args":[0]})", R"({"cmd":"quit"})"});
  ASSERT_EQ(secondVisit.exitCode, 0);
  for (const json& answer : secondVisit.answers) {
    EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
  }

  const e2e::Run thirdVisit =
      e2e::runGame(data, {R"({"cmd":"load","scene":"GameScene"})", R"({"cmd":"idle"})",
                          R"({"cmd":"frames","n":2})", R"({"cmd":"dump"})"});
  const json fields = lastAnswer(thirdVisit)["fields"];
  EXPECT_EQ(fields["coin"], 2000 - 1000 - 40);
  EXPECT_EQ(fields["gem"], 50 - 40);  // the booster's gems reached the cloud with the quit's save
  EXPECT_EQ(fields["level"], 2);
  EXPECT_EQ(fields["levelUpgrades"], json({2, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(fields["levelBoosters"][0], false);  // boosters live in memory only
  EXPECT_EQ(lastAnswer(thirdVisit)["objects"]["LockPanels[1]"]["active"], false);
}

}  // namespace

namespace {

// An hour with the app in the background pays what an hour with it closed pays: away income
// for the whole minutes, the energy refilled, the free gem's countdown run down, and the offer
// of ten times the away income; the resume then saves it.
TEST(EconomyDriver, AnHourInTheBackgroundPaysAsAnHourAway) {
  e2e::ScratchDir dir;
  const auto data = dir.path() / "data";
  const std::vector<std::string> clock = {"--clock", "1700000000"};
  const e2e::Run signUp = e2e::runGame(data, {R"({"cmd":"idle"})", R"({"cmd":"auth"})"}, clock);
  const std::string uid = lastAnswer(signUp).value("uid", "");
  ASSERT_FALSE(uid.empty());
  // Saved 10 s before this start: nothing to pay yet, energy 5 with 90 s to the next unit, the
  // free gem 2990 s away.
  const std::string record =
      R"({"coin":1000,"candy":0,"gem":0,"level":2,"energy":5,"upgrades":[1,1,0,0,0,0,0,0,0,0],)"
      R"("lastOnline":1699999990,"lastEnergyTimer":100,"lastGemAdTimer":3000})";

  const e2e::Run run = e2e::runGame(
      data,
      {R"({"cmd":"cloud","put":"users/)" + uid + R"(","json":)" + json(record).dump() + "}",
       R"({"cmd":"load","scene":"GameScene"})", R"({"cmd":"idle"})", R"({"cmd":"frames","n":2})",
       R"({"cmd":"dump"})", R"({"cmd":"pause","paused":true})", R"({"cmd":"clock","advance":3600})",
       R"({"cmd":"pause","paused":false})", R"({"cmd":"frames","n":1})", R"({"cmd":"dump"})",
       R"({"cmd":"idle"})", R"({"cmd":"cloud","get":"users/)" + uid + R"("})"},
      clock);
  ASSERT_EQ(run.exitCode, 0);
  for (std::size_t i = 0; i < run.answers.size(); ++i) {
    ASSERT_EQ(run.answers[i]["ok"], true) << i << ": " << run.rawLines[i];
  }

  const json& before = run.answers[4];
  EXPECT_EQ(before["fields"]["coin"], 1000);
  EXPECT_EQ(before["fields"]["energy"], 5);
  EXPECT_EQ(before["fields"]["isFreeGemAd"], false);

  const json& after = run.answers[9];
  // 101 coins a minute over both levels: 60 minutes at a twenty-fourth of it, 252.5 to even.
  EXPECT_EQ(after["fields"]["offlineIncome"], 252);
  EXPECT_EQ(after["fields"]["coin"], 1000 + 252);
  EXPECT_EQ(after["fields"]["energy"], 10);
  EXPECT_EQ(after["fields"]["isEnergyRegen"], false);
  EXPECT_EQ(after["fields"]["isFreeGemAd"], true);
  EXPECT_EQ(after["objects"]["FreeGemAdTimerText"]["text"], "Free Gem");
  EXPECT_EQ(after["objects"]["OfflineIncomeAdPanel"]["active"], true);

  const json stored = json::parse(run.answers.back()["json"].get<std::string>());
  EXPECT_EQ(stored["coin"], 1000 + 252);
  EXPECT_EQ(stored["energy"], 10);
  EXPECT_GE(stored["lastOnline"].get<std::int64_t>(), 1700003600);
}

}  // namespace
