// One engine frame: 200 objects with a trivial behaviour, and 200 falling physics bodies.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace {

class Spin : public engine::CloneableBehaviour<Spin> {
 public:
  float angle = 0.0f;
  void update() override { angle += time().deltaTime(); }
};

void buildBehaviours(engine::Scene& s, int count) {
  // A shallow tree like the game's panels: 20 groups of 10.
  for (int g = 0; g < count / 10; ++g) {
    engine::GameObject* group = s.createObject("Group" + std::to_string(g));
    for (int i = 0; i < 10; ++i) s.createObject("Item", group)->addComponent<Spin>();
  }
}

void BM_FrameWithBehaviours(benchmark::State& state) {
  engine::Engine e;
  buildBehaviours(e.scene(), static_cast<int>(state.range(0)));
  e.frame(1.0f / 60.0f);  // starts
  for (auto _ : state) e.frame(1.0f / 60.0f);
  state.counters["objects"] = static_cast<double>(e.scene().objectCount());
}
BENCHMARK(BM_FrameWithBehaviours)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_FrameWithFallingBodies(benchmark::State& state) {
  engine::Engine e;
  engine::Scene& s = e.scene();
  const int count = static_cast<int>(state.range(0));
  engine::GameObject* ground = s.createObject("Ground");
  ground->setPosition({0, -1, 0});
  ground->addComponent<engine::Collider>(engine::Collider::box({200, 1, 200}));
  for (int i = 0; i < count; ++i) {
    engine::GameObject* o = s.createObject("Pumpkin");
    // Spread out in a grid, high enough that they are still falling during the measurement.
    o->setPosition(
        {static_cast<float>(i % 20) * 2.0f - 20.0f, 500.0f + static_cast<float>(i / 20) * 2.0f, 0.0f});
    o->addComponent<engine::Collider>(engine::Collider::sphere(0.5f));
    o->addComponent<engine::RigidBody>(1.0f);
    o->addComponent<Spin>();
  }
  std::vector<std::pair<engine::GameObject*, engine::Vec3>> starts;
  for (const auto& root : s.roots()) {
    if (root->getComponent<engine::RigidBody>()) starts.emplace_back(root.get(), root->position());
  }
  e.frame(1.0f / 60.0f);
  int frames = 0;
  for (auto _ : state) {
    e.frame(1.0f / 60.0f);
    // Put them back up before they land, so every frame measures free fall plus broadphase.
    if (++frames % 300 == 0) {
      state.PauseTiming();
      for (auto& [object, start] : starts) {
        object->setPosition(start);
        object->getComponent<engine::RigidBody>()->setVelocity({});
      }
      state.ResumeTiming();
    }
  }
  state.counters["bodies"] = static_cast<double>(s.physics().bodyCount());
}
BENCHMARK(BM_FrameWithFallingBodies)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
