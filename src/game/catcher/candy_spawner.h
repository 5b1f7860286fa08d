#pragma once
// CandySpawner: on every falling object. When the ball touches it, it throws out short-lived
// bursts of candy at its position (five for a chest cube, one for a pumpkin). It neither scores
// nor removes the object; the ball's collision handler does both in the same physics step.

#include <array>
#include <string_view>

#include "engine/behaviour.h"
#include "engine/collision.h"
#include "engine/game_object.h"
#include "engine/math_types.h"
#include "engine/random.h"

namespace game {

// The candy colour of the ball and of the burst pieces: any hue, full saturation, value 0.5 to 1.5
// (channels may exceed 1; only drawing clamps).
engine::Color randomCandyColor(engine::Random& random);

inline constexpr int kBurstPieces = 8;     // coloured pieces per burst
inline constexpr float kBurstLife = 1.0f;  // seconds a burst stays
// The animation state a burst plays when it appears, if its template has an animator.
inline constexpr std::string_view kBurstState = "Burst";

class CandySpawner final : public engine::CloneableBehaviour<CandySpawner> {
 public:
  engine::GameObject* Candies = nullptr;  // template: a burst whose first eight children have renderers
  std::array<engine::GameObject*, 5> candies{};  // the bursts of the last hit, by index

  void onCollisionBegin(const engine::Collision& collision) override;
  const char* typeName() const override { return "CandySpawner"; }
};

}  // namespace game
