#pragma once
// The game scene over a signed-in level-1 player, with the spawner's class-wide schedule reset
// around each test: the base of the candy game and chest scenario tests.

#include <nlohmann/json.hpp>

#include "../support/scene_fixture.h"
#include "game/economy/game_handler.h"
#include "spawner_probe.h"

namespace game::testing {

class CandyGameFixture : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    CubeSpawnerProbe::reset();
    signIn();
  }
  void TearDown() override {
    CubeSpawnerProbe::reset();
    SceneFixture::TearDown();
  }

  // Opens the game scene on a saved record with these members over a fresh level-1 player.
  GameHandler& open(const nlohmann::json& members = {}) {
    nlohmann::json record = {{"coin", 0},
                             {"candy", 0},
                             {"gem", 0},
                             {"level", 1},
                             {"energy", 10},
                             {"upgrades", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                             {"lastOnline", clock.nowSeconds()},
                             {"lastEnergyTimer", 0},
                             {"lastGemAdTimer", 0}};
    if (!members.is_null()) record.update(members);
    putRecord(record.dump());
    return loadGame();
  }
};

}  // namespace game::testing
