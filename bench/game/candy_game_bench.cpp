// One candy-game frame on the real play field with a crowd of falling objects: physics step with
// its contacts, the collision handlers, the candy bursts of the catches, the drops and the
// steering. Objects that land are removed by the ground, as in the game, and before each frame
// the crowd is topped up from the drop point the way the spawner drops (the late game drops on
// every frame), so every measured frame starts with exactly the target number falling.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "engine/engine.h"
#include "game/catcher/cube_spawner.h"  // Drop, placeDrop
#include "game/catcher/steering.h"
#include "game/scenes/play_field.h"

namespace {

using engine::GameObject;
using engine::Vec3;

int catches = 0;
void countScore(const std::string& /*type*/) {
  ++catches;
}
void ignoreLoss() {}

class PointerSteering : public engine::CloneableBehaviour<PointerSteering> {
 public:
  void update() override {
    game::SteeringRecord record;
    const Vec3 velocity = game::steerFrame(input(), camera(), gameObject().position(), 300.0f, record);
    gameObject().getComponent<engine::RigidBody>()->setVelocity(velocity);
  }
};

void BM_CandyGameFrame(benchmark::State& state) {
  const auto crowd = static_cast<std::size_t>(state.range(0));
  engine::Engine e(7);
  e.setScreenSize(540, 900);
  engine::Scene& s = e.scene();
  s.camera().position = {-25.0f, 1.0f, -10.0f};
  s.camera().orthographic = true;

  game::PlayFieldObjects field;
  field.candyGame = s.createObject("CandyGame");
  field.cubeHolder = s.createObject("CubeHolder", field.candyGame);
  field.playerBall = s.createObject("PlayerBall", field.candyGame);
  game::buildFieldBody(s, field, &countScore, &ignoreLoss);
  const game::FallingTemplates templates = game::makeFallingTemplates(s);
  field.playerBall->addComponent<PointerSteering>();
  GameObject* cubes = s.createObject("Cubes", field.cubeHolder);

  // The ball sweeps the field under a held pointer, as a player chasing drops does.
  const Vec3 left = s.camera().worldToScreen({game::kFieldLeft + 1.0f, game::kBallStart.y, -10.0f});
  const Vec3 right = s.camera().worldToScreen({game::kFieldRight - 1.0f, game::kBallStart.y, -10.0f});

  // Prefill the field from the drop point down to just above the ball, then let it settle into
  // the steady stream.
  engine::Random& random = e.random();
  for (std::size_t i = 0; i < crowd; ++i) {
    const float y = game::kDropPoint.y - static_cast<float>(i) * (9.0f / static_cast<float>(crowd));
    const float x = game::kDropPoint.x + random.range(-game::kPumpkinSpread, game::kPumpkinSpread);
    game::dropUnderContainer(*field.cubeHolder, *templates.pumpkin, {x, y, game::kDropPoint.z},
                             engine::Quat::identity());
  }
  auto topUp = [&] {
    for (std::size_t n = cubes->childCount(); n < crowd; ++n) {
      game::Drop drop;
      drop.offset = random.range(-game::kPumpkinSpread, game::kPumpkinSpread);
      game::placeDrop(*field.cubeHolder, *templates.pumpkin, drop);
    }
  };
  for (int i = 0; i < 120; ++i) {
    topUp();
    e.frame(1.0f / 60.0f);
  }

  catches = 0;
  std::size_t frames = 0;
  double inFlight = 0;
  for (auto _ : state) {
    const Vec3 at = (frames / 90) % 2 == 0 ? right : left;
    e.input().setPointer({at.x, at.y}, true);
    topUp();
    e.frame(1.0f / 60.0f);
    inFlight += static_cast<double>(cubes->childCount());
    ++frames;
  }
  state.counters["falling"] = inFlight / static_cast<double>(frames);
  state.counters["catches/frame"] = static_cast<double>(catches) / static_cast<double>(frames);
  state.counters["bodies"] = static_cast<double>(s.physics().bodyCount());
}
BENCHMARK(BM_CandyGameFrame)->Arg(150)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
