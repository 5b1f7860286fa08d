#pragma once
// What the front end adds so a player sees things change, read from the scene between frames:
// an amount that grows counts up to its new value with a floating "+N" beside it (a burst of
// sparks when it first appears; a note of the gain when it grew out of sight, as the candy of a
// candy game does). The scene's texts and states stay as they are; only what is drawn is added
// to.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace frontend {

// An amount as the game writes it: digits, an optional fraction and an optional unit ("1.25 K").
struct Amount {
  double value = 0;
  std::string unit;   // "" or the abbreviation after the number
  bool whole = true;  // no fraction written
};
std::optional<Amount> parseAmount(const std::string& text);
// The amount in plain units ("1.5 K" is 1500); nothing for a unit the game does not write.
std::optional<double> plainValue(const Amount& amount);

class AmountWatch {
 public:
  static constexpr double kCountSeconds = 0.6;  // a grown amount counts up this long
  static constexpr double kFloatSeconds = 1.2;  // its "+N" rises and fades this long
  static constexpr double kToastSeconds = 2.5;  // a gain made while it was out of sight is told this long

  struct Shown {
    std::string text;     // what to draw now (mid count-up it differs from the scene's text)
    std::string gain;     // "+N" while it floats, else ""
    float gainAge = -1;   // 0..1 of its float
    float burstAge = -1;  // 0..1 of the sparks when the amount first appeared, else -1
    float toastAge = -1;  // 0..1 of the note of a gain made while the amount was out of sight
  };

  // Starts a frame at clock `now`. Changes are shown only when frames come often: after a gap
  // (a screenshot now and then) a changed amount is simply drawn as it is.
  void beginFrame(double now);
  Shown see(std::uint64_t id, const std::string& text);

 private:
  struct Seen {
    std::string text;
    double changedAt = -1e9;
    double from = 0, to = 0;
    bool counts = false;  // whole numbers on both sides: the count-up can write them
    bool burst = false;
    std::string gain;
    std::uint64_t frame = 0;
    bool away = false;  // the change came while it was not drawn (a candy game over it)
  };
  std::unordered_map<std::uint64_t, Seen> seen_;
  double now_ = 0;
  bool fresh_ = false;
  std::uint64_t frame_ = 0;
};

}  // namespace frontend
