#pragma once
// A whole game, headless and in memory: an engine with every scene registered, an in-memory
// local store, a simulated wall clock, the fake ad network, and the cloud client over the
// in-memory imitation of the service's API (platform/cloud/memory_cloud.h); the signed-in user's file lives
// in a scratch folder. Tests load any scene by name and drive it frame by frame.
//
// Link with: candy_game GTest::gtest_main (header only).
//
//   class MyTest : public game::testing::SceneFixture {};
//   TEST_F(MyTest, ...) {
//     signIn();
//     putRecord(R"({"coin": 50})");
//     load("GameScene");
//     settle();                 // the record arrives and the next frame applies it
//     handler().transport(0);
//   }

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "../../platform/scratch_dir.h"
#include "../ads/fake_ad_network.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/text.h"
#include "game/economy/game_handler.h"
#include "game/scene_controller.h"
#include "game/scenes/scenes.h"
#include "game/services.h"
#include "game/tuning.h"
#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"
#include "platform/cloud/database.h"
#include "platform/cloud/memory_cloud.h"
#include "platform/memory_key_value_store.h"
#include "platform/simulated_wall_clock.h"

namespace game::testing {

class SceneFixture : public ::testing::Test {
 public:
  static constexpr std::int64_t kStartClock = 1'700'000'000;  // a fixed "now" for save stamps
  static constexpr float kFrame = 1.0f / 60.0f;

 public:
  void SetUp() override { openGame(); }

  void TearDown() override { closeGame(); }

  // A new run of the game over the same local store, data folder and cloud, as after a quit.
  // The clock keeps its time. Any loaded scene is gone; load one again.
  void restartGame() {
    closeGame();
    openGame();
  }

  // The player closing the app: the controller's quit routine, then the bounded flush of writes.
  void quit() {
    engine_->applicationQuit();
    connection_->flush();
  }

  // The economy's tuning for the game from now on (restarts the game, as a new build would).
  void useTuning(const EconomyTuning& tuning) {
    tuning_ = tuning;
    restartGame();
  }

  // Screen size in pixels for scenes loaded from now on (camera fit, scroll bounds).
  void setScreenSize(int width, int height) { engine_->setScreenSize(width, height); }

  // --- Cloud -----------------------------------------------------------------------------------
  // Signs a new anonymous player in and answers the uid.
  std::string signIn() {
    std::promise<platform::cloud::SignInResult> done;
    auth_->signInAnonymously(
        [&done](const platform::cloud::SignInResult& result) { done.set_value(result); });
    const platform::cloud::SignInResult result = done.get_future().get();
    EXPECT_TRUE(result.completed()) << result.message;
    return result.user ? result.user->userId() : std::string();
  }
  std::string uid() const {
    const auto user = auth_->currentUser();
    return user ? user->userId() : std::string();
  }
  platform::cloud::DatabaseReference recordRef() const { return database_->reference("users").child(uid()); }
  // Stores `json` as the signed-in player's record and waits until it is durable.
  void putRecord(const std::string& json) {
    std::promise<platform::cloud::WriteResult> done;
    recordRef().setRawJsonValueAsync(json,
                                     [&done](const platform::cloud::WriteResult& r) { done.set_value(r); });
    EXPECT_TRUE(done.get_future().get().completed());
  }
  // The player's record as the service holds it (after every write made so far has landed).
  std::optional<std::string> storedRecord() {
    waitForCloud();
    std::promise<platform::cloud::ReadResult> done;
    recordRef().getValueAsync([&done](const platform::cloud::ReadResult& r) { done.set_value(r); });
    const platform::cloud::ReadResult result = done.get_future().get();
    EXPECT_TRUE(result.completed()) << result.message;
    return result.rawJson;
  }
  std::optional<nlohmann::json> storedRecordJson() {
    const std::optional<std::string> text = storedRecord();
    if (!text || *text == "null") return std::nullopt;
    return nlohmann::json::parse(*text);
  }
  // Every request fails while offline, as with no network.
  void setOffline(bool offline) { connection_->setOffline(offline); }
  void waitForCloud() { ASSERT_TRUE(connection_->waitIdle(std::chrono::seconds(10))); }

  // --- Scenes and frames -----------------------------------------------------------------------
  engine::Scene& load(std::string_view name) {
    engine::Scene* scene = engine_->loadSceneNow(name);
    EXPECT_NE(scene, nullptr) << "no scene named " << name;
    return *scene;
  }
  // One frame; the wall clock moves on with it, as in the game.
  void frame(float dt = kFrame) {
    engine_->frame(dt);
    clock.advance(dt);
  }
  void frames(int count, float dt = kFrame) {
    for (int i = 0; i < count; ++i) frame(dt);
  }
  // Lets every cloud completion in flight arrive, then runs one frame to apply it.
  void settle(float dt = kFrame) {
    waitForCloud();
    frame(dt);
  }
  // Loads "GameScene" for a signed-in player and runs until the record has been applied.
  GameHandler& loadGame() {
    load(kGameScene);
    settle();
    EXPECT_TRUE(handler().recordLoaded());
    return handler();
  }

  engine::Scene& scene() { return engine_->scene(); }
  SceneController* controller() { return findController(scene()); }
  // The current scene's GameHandler (fails the test when the scene has none).
  GameHandler& handler() {
    auto* found = dynamic_cast<GameHandler*>(controller());
    if (found == nullptr) throw std::runtime_error("the current scene has no GameHandler");
    return *found;
  }
  // An object by name or by "Name/0/1" path; fails the test when missing.
  engine::GameObject& object(std::string_view path) {
    engine::GameObject* found =
        path.find('/') == std::string_view::npos ? scene().find(path) : scene().findPath(path);
    if (found == nullptr) throw std::runtime_error("no object " + std::string(path));
    return *found;
  }
  std::string text(std::string_view path) {
    const auto* label = object(path).getComponent<engine::Text>();
    if (label == nullptr) throw std::runtime_error("no text on " + std::string(path));
    return label->text;
  }
  bool active(std::string_view path) { return object(path).activeInHierarchy(); }
  // Presses the named object's button as a player would; false when it cannot be pressed.
  bool press(std::string_view path) {
    auto* button = object(path).getComponent<engine::Button>();
    return button != nullptr && button->press();
  }
  // Clips of the sounds played since the last call.
  std::vector<std::string> soundsPlayed() {
    std::vector<std::string> clips;
    for (const engine::SoundEvent& event : engine_->audio().events().readSince(soundCursor_)) {
      if (!event.stop) clips.push_back(event.clip);
    }
    return clips;
  }

  engine::Engine& engine() { return *engine_; }
  platform::MemoryKeyValueStore store;
  platform::SimulatedWallClock clock{kStartClock};
  CallLog adLog;
  FakeAdNetwork ads{adLog};

 private:
  void openGame() {
    platform::cloud::RetrySettings retry;
    retry.initialDelay = std::chrono::milliseconds(5);
    retry.maxDelay = std::chrono::milliseconds(40);
    retry.jitter = 0;
    connection_ = std::make_unique<platform::cloud::Connection>(cloud_.transport(), retry);
    auth_ = std::make_unique<platform::cloud::Auth>(*connection_, data_.path());
    database_ = std::make_unique<platform::cloud::Database>(*connection_, *auth_);
    engine_ = std::make_unique<engine::Engine>(1234u);
    engine_->setScreenSize(1080, 1920);
    services_ = std::make_unique<Services>(
        Services{store, clock, *auth_, *database_, ads, [this] { return engine_->time().timeAsDouble(); }});
    registerScenes(engine_->scenes(), *services_, tuning_);
    soundCursor_ = 0;
  }

  void closeGame() {
    if (connection_) connection_->flush();
    engine_.reset();
    services_.reset();
    database_.reset();
    auth_.reset();
    connection_.reset();
  }

  platform::test_support::ScratchDir data_;
  platform::cloud::MemoryCloud cloud_;
  std::unique_ptr<platform::cloud::Connection> connection_;
  std::unique_ptr<platform::cloud::Auth> auth_;
  std::unique_ptr<platform::cloud::Database> database_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<Services> services_;
  std::uint64_t soundCursor_ = 0;
  EconomyTuning tuning_;
};

}  // namespace game::testing
