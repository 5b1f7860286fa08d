#pragma once
// Where the candy game happens: the points the controller puts the camera and the ball at, which
// the play field's layout is built around.

#include "engine/math_types.h"

namespace game {

// The candy game's camera (orthographic) and the chest screen's camera (perspective).
inline constexpr engine::Vec3 kCandyGameCamera{-25.0f, 1.0f, -10.0f};
inline constexpr engine::Vec3 kChestCamera{-200.0f, 0.0f, -700.0f};
// Where each candy game starts the ball; its depth is the plane everything plays in.
inline constexpr engine::Vec3 kBallStart{-25.0f, -3.0f, -1.0f};

}  // namespace game
