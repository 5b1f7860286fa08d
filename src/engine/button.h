#pragma once
// A pressable button bound to one operation. Two switches are kept apart, as the game needs them:
// enabled() (Component's own flag: a vehicle on its trip) and interactable() (a locked level's
// controls). A press does anything only if the object is active in the hierarchy, the button is
// enabled AND interactable, and an operation is bound.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/component.h"

namespace engine {

class Slider;

class Button : public Component {
 public:
  using Action = std::function<void()>;

  Button() = default;

  bool interactable() const { return interactable_; }
  void setInteractable(bool on) { interactable_ = on; }

  // Binds the operation. `op` and `args` describe it for listings (the automation driver prints
  // them), e.g. bind("transport", {3}, [h] { h->transport(3); }).
  void bind(std::string op, nlohmann::json args, Action action);
  void unbind();
  const std::string& op() const { return op_; }
  const nlohmann::json& args() const { return args_; }
  bool bound() const { return static_cast<bool>(action_); }

  // Whether a player could press it now (active in hierarchy, enabled, interactable, bound).
  bool pressable() const;
  // Presses it as a player would: runs the operation and answers true, or does nothing and
  // answers false when not pressable.
  bool press();

  // A slider whose value the operation spends (PLAY spends energy). While that slider is at its
  // minimum the button reads as wanting, yet stays pressable: a press is how the player hears
  // why. Kept as the slider's object id: a slider destroyed first is simply gone.
  void setNeeds(const Slider& slider);
  const Slider* needs() const;
  // Whether the slider it needs is at its minimum (false with none).
  bool wanting() const;

  std::unique_ptr<Component> clone() const override { return std::make_unique<Button>(*this); }
  const char* typeName() const override { return "Button"; }

 private:
  bool interactable_ = true;
  std::string op_;
  nlohmann::json args_ = nlohmann::json::array();
  Action action_;
  std::uint64_t needs_ = 0;  // object id of the slider it needs; 0: none
};

}  // namespace engine
