// Progress made while the cloud cannot be reached survives quitting the game: the writes that
// had not landed wait in the data folder and reach the cloud at the next start, before anything
// newer. Once over the embedded cloud switched offline, once over a real service killed with
// SIGKILL and started again on the same database.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../cloud/service_process.h"
#include "game_process.h"

namespace {

using nlohmann::json;

// Has to match the name of the file the game leaves in its data folder.
constexpr const char* kOutbox = "cloud-outbox.json";

// The record travels as a string inside the command, so it is dumped once more to add the outer
// quotes and escape the inner ones: {"coin":0} becomes "{\"coin\":0}".
std::string putRecord(const std::string& uid, const std::string& record) {
  return R"({"cmd":"cloud","put":"users/)" + uid + R"(","json":)" + json(record).dump() + "}";
}

std::string getRecord(const std::string& uid) {
  return R"({"cmd":"cloud","get":"users/)" + uid + R"("})";
}

// Enough for both sales of a test: each takes 20 candy and brings 20 coins, so 100 and 0 become 80
// and 20, then 60 and 40.
const std::string kHundredCandy =
    R"({"coin":0,"candy":100,"gem":0,"level":1,"energy":10,)"
    R"("upgrades":[1,0,0,0,0,0,0,0,0,0],"lastOnline":0,"lastEnergyTimer":0,"lastGemAdTimer":0})";

// The stored record as the next run of the game finds it first thing.
json storedRecordAtNextStart(const std::filesystem::path& data, const std::string& uid,
                             const std::vector<std::string>& extraArgs = {}) {
  // The get is the only command, with no idle before it, so the writes left from the last run must
  // land before it is answered. Otherwise the older record would come back.
  const e2e::Run next = e2e::runGame(data, {getRecord(uid)}, extraArgs);
  EXPECT_EQ(next.exitCode, 0);
  // The tests run from left to right, so the first answer is looked at only if there is one.
  if (next.answers.empty() || !next.answers[0].value("ok", false) || !next.answers[0]["json"].is_string()) {
    ADD_FAILURE() << (next.rawLines.empty() ? "no answer" : next.rawLines[0]);
    return json();
  }
  return json::parse(next.answers[0]["json"].get<std::string>());
}

void expectPrivateOutbox(const std::filesystem::path& data) {
  struct stat info {};
  ASSERT_EQ(::stat((data / kOutbox).c_str(), &info), 0) << "no outbox left in the data folder";
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The idle after the first sale lets its save land while the cloud is online. The second sale is
// made offline, so the cloud is left at 80 candy and 20 coins, and the missing 20 of each exist
// only in the data folder.
TEST(OfflineQuit, SaleMadeOfflineOverTheEmbeddedCloudLandsAtTheNextStart) {
  e2e::ScratchDir dir;
  const auto data = dir.path() / "data";
  const e2e::Run first = e2e::runGame(data, {R"({"cmd":"idle"})", R"({"cmd":"auth"})"});
  ASSERT_EQ(first.answers.size(), 2u);
  ASSERT_TRUE(first.answers[1]["uid"].is_string()) << first.rawLines[1];
  const std::string uid = first.answers[1]["uid"];

  // One sale lands; the next one is made offline and the game quits with it unsent.
  const e2e::Run offline = e2e::runGame(
      data, {putRecord(uid, kHundredCandy), R"({"cmd":"load","scene":"GameScene"})", R"({"cmd":"idle"})",
             R"({"cmd":"frames","n":2})", R"({"cmd":"call","op":"transport","args":[0]})",
             R"({"cmd":"idle"})", R"({"cmd":"cloud","mode":"offline"})", R"({"cmd":"frames","n":360})",
             R"({"cmd":"call","op":"transport","args":[0]})", R"({"cmd":"quit"})"});
  ASSERT_EQ(offline.exitCode, 0);
  for (std::size_t i = 0; i < offline.answers.size(); ++i) {
    ASSERT_EQ(offline.answers[i]["ok"], true) << offline.rawLines[i];
  }
  // This has to be checked before the next run, which empties the outbox.
  expectPrivateOutbox(data);

  const json stored = storedRecordAtNextStart(data, uid);
  // 100 less two loads of 20; a lost outbox would show 80 here and 20 coins below.
  EXPECT_EQ(stored["candy"], 60);
  EXPECT_EQ(stored["coin"], 40);
  EXPECT_FALSE(std::filesystem::exists(data / kOutbox)) << "the outbox is gone once its writes landed";
}

// The same two sales as above, but the outage is a dead process, so the commands go through a live
// game and the service is killed between them.
TEST(OfflineQuit, SaleMadeAfterTheServiceWasKilledLandsOnceItIsBack) {
  cloud::testing::TempDir cloudDir;
  // Kept for both starts: the database file is the same, so the account and the first sale outlive
  // the kill, while port 0 may give the second service another port.
  const std::vector<std::string> serviceArgs{
      "--listen", "127.0.0.1:0", "--db", "sqlite:" + cloudDir.file("cloud.db"), "--access-log", "off"};
  std::string error;
  auto service = cloud::testing::ServiceProcess::start(serviceArgs, {}, cloudDir.file("stderr.txt"), &error);
  ASSERT_NE(service, nullptr) << error;
  // Reads the port at each call through the reference to service, so after the restart it gives
  // the new address. The waiting writes must therefore land even if the address has changed.
  const auto url = [&] { return "http://127.0.0.1:" + std::to_string(service->port()); };

  e2e::ScratchDir dir;
  const auto data = dir.path() / "data";
  const e2e::Run first = e2e::runGame(data, {R"({"cmd":"idle"})", R"({"cmd":"auth"})"}, {"--cloud", url()});
  ASSERT_EQ(first.answers.size(), 2u);
  ASSERT_TRUE(first.answers[1]["uid"].is_string()) << first.rawLines[1];
  const std::string uid = first.answers[1]["uid"];

  {
    // The block ends the game before the next run opens the same data folder, even when an
    // assertion leaves the test early.
    e2e::GameProcess game(data, {"--cloud", url()});
    for (const std::string& line :
         {putRecord(uid, kHundredCandy), std::string(R"({"cmd":"load","scene":"GameScene"})"),
          std::string(R"({"cmd":"idle"})"), std::string(R"({"cmd":"frames","n":2})"),
          std::string(R"({"cmd":"call","op":"transport","args":[0]})"), std::string(R"({"cmd":"idle"})")}) {
      const json answer = game.send(line);
      ASSERT_EQ(answer.value("ok", false), true) << line << " -> " << answer.dump();
    }
    // The last command sent was idle, so the first sale is already stored when the service dies.
    service->signal(SIGKILL);
    service->wait(5000);
    for (const char* line : {R"({"cmd":"frames","n":360})", R"({"cmd":"call","op":"transport","args":[0]})",
                             R"({"cmd":"quit"})"}) {
      // With the service gone, each command must still be answered with success, the sale and the
      // quit included.
      const json answer = game.send(line);
      ASSERT_EQ(answer.value("ok", false), true) << line << " -> " << answer.dump();
    }
    // An unreachable cloud must neither block the quit nor change its exit code.
    ASSERT_EQ(game.finish(), 0);
  }
  expectPrivateOutbox(data);

  service = cloud::testing::ServiceProcess::start(serviceArgs, {}, cloudDir.file("stderr.txt"), &error);
  ASSERT_NE(service, nullptr) << error;
  // The new address is passed along, as without it this run would not ask the restarted service.
  const json stored = storedRecordAtNextStart(data, uid, {"--cloud", url()});
  EXPECT_EQ(stored["candy"], 60);
  EXPECT_EQ(stored["coin"], 40);
}

}  // namespace
