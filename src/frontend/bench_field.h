#pragma once
// The load the frame benchmarks draw, the same on the desktop (bench/frontend) and in the browser
// (bench/web, through the page's probe), so their figures compare: the candy game's field filled
// with falling pumpkins, chest cubes and candy pieces in a fixed pattern.

namespace engine {
class Scene;
}

namespace frontend {

// Adds world objects under a "BenchField" object until `count` are drawn (world objects with a
// renderer, active, not UI), spread over a screen of `screenWidth` x `screenHeight`. Answers how
// many are drawn now (more than `count` when the scene held more already).
int fillBenchField(engine::Scene& scene, int count, float screenWidth, float screenHeight);

}  // namespace frontend
