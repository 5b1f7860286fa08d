#pragma once
// The front end's own colours: what it adds around the scene content (shadows, glass, locks,
// the house ad cards). The scene's materials give everything else its colour.

#include "engine/math_types.h"

namespace frontend::palette {

using engine::Color;

inline constexpr Color kShadow{0.20f, 0.05f, 0.18f, 0.28f};
inline constexpr Color kGloss{1.0f, 1.0f, 1.0f, 0.22f};
inline constexpr Color kInk{0.22f, 0.10f, 0.24f, 1.0f};  // dark plum for marks on light faces
inline constexpr Color kLockedFace{0.42f, 0.40f, 0.48f, 1.0f};
inline constexpr Color kLockBody{1.0f, 0.80f, 0.25f, 1.0f};
inline constexpr Color kCoverTint{0.18f, 0.10f, 0.25f, 0.78f};
inline constexpr Color kPumpkin{1.0f, 0.52f, 0.08f, 1.0f};
inline constexpr Color kStem{0.38f, 0.55f, 0.16f, 1.0f};
inline constexpr Color kGold{1.0f, 0.82f, 0.22f, 1.0f};
inline constexpr Color kGem{0.35f, 0.85f, 1.0f, 1.0f};
inline constexpr Color kEnergy{1.0f, 0.86f, 0.1f, 1.0f};
inline constexpr Color kCandyPink{1.0f, 0.36f, 0.62f, 1.0f};
inline constexpr Color kMint{0.45f, 0.92f, 0.75f, 1.0f};
inline constexpr Color kGlass{0.70f, 0.90f, 1.0f, 1.0f};
inline constexpr Color kTyre{0.16f, 0.14f, 0.18f, 1.0f};
inline constexpr Color kAdScrim{0.08f, 0.03f, 0.12f, 0.92f};
inline constexpr Color kAdCard{1.0f, 0.93f, 0.97f, 1.0f};
inline constexpr Color kAdAction{0.30f, 0.78f, 0.40f, 1.0f};
inline constexpr Color kAdClose{0.92f, 0.30f, 0.42f, 1.0f};
inline constexpr Color kPlate{1.0f, 0.98f, 0.92f, 1.0f};  // under what is lifted over an overlay
inline constexpr Color kGain{0.16f, 0.68f, 0.36f, 1.0f};  // "+N" and "Sell": something to collect

}  // namespace frontend::palette
