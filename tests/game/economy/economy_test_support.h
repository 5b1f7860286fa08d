#pragma once
// Shared helpers of the economy scenario tests: a fixture with a signed-in player and a way to
// open the game scene on a given record, away for a given time.

#include <nlohmann/json.hpp>
#include <string>

#include "../support/scene_fixture.h"

namespace game::testing {

class EconomyTest : public SceneFixture {
 public:
  void SetUp() override {
    SceneFixture::SetUp();
    signIn();
  }

  // A record saved `awaySeconds` before now, with the given members over the defaults.
  nlohmann::json savedRecord(nlohmann::json members, std::int64_t awaySeconds) {
    nlohmann::json record = {{"coin", 0},
                             {"candy", 0},
                             {"gem", 0},
                             {"level", 1},
                             {"energy", 10},
                             {"upgrades", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                             {"lastOnline", clock.nowSeconds() - awaySeconds},
                             {"lastEnergyTimer", 0},
                             {"lastGemAdTimer", 0}};
    if (members.is_object()) record.update(members);
    return record;
  }

  // Stores `record`, opens the game scene and runs the frame that applies it.
  GameHandler& openWith(const nlohmann::json& record) {
    putRecord(record.dump());
    return loadGame();
  }
};

}  // namespace game::testing
