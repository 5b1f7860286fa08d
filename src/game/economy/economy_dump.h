#pragma once
// The driver's dump of the fields GameHandler and TutorialHandler share, written once over a
// controller's fields of the same names (as economy_steps.h does for the rules). Scene references
// are dumped as the names of the objects they point at; the per-level tables as arrays.
//
// The game scene's controller has more fields, and its dump keeps them beside their neighbours
// in the class rather than after the shared block: `own(key)` runs after each shared key is
// written, so a controller adds its fields where they belong by the key they follow.

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/renderer.h"
#include "game/economy/economy_steps.h"

namespace game::economy {

inline nlohmann::ordered_json objectName(const engine::GameObject* object) {
  return object != nullptr ? nlohmann::ordered_json(object->name()) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json componentObjectName(const engine::Component* component) {
  return component != nullptr ? objectName(&component->gameObject()) : nlohmann::ordered_json(nullptr);
}

// A per-level table: object names for references, the values themselves otherwise.
template <class T>
nlohmann::ordered_json values(const std::array<T, 10>& list) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const T& entry : list) {
    if constexpr (std::is_pointer_v<T>) {
      out.push_back(objectName(entry));
    } else {
      out.push_back(entry);
    }
  }
  return out;
}

template <class H, class Own>
void dumpSharedEconomyFields(const H& h, nlohmann::ordered_json& fields, Own&& own) {
  auto put = [&](std::string_view key, nlohmann::ordered_json value) {
    fields[std::string(key)] = std::move(value);
    own(key);
  };
  put("Mixer", h.Mixer != nullptr ? nlohmann::ordered_json("AudioMixer") : nlohmann::ordered_json(nullptr));
  put("transportRegenTimes", values(h.transportRegenTimes));
  put("SpecialScoreSound", componentObjectName(h.SpecialScoreSound));
  put("ScoreSound", componentObjectName(h.ScoreSound));
  put("CoinSound", componentObjectName(h.CoinSound));
  put("UpgradeSound", componentObjectName(h.UpgradeSound));
  put("GameOverSound", componentObjectName(h.GameOverSound));
  put("ChestOpenSound", componentObjectName(h.ChestOpenSound));
  put("LevelPanels", values(h.LevelPanels));
  put("Vehicles", values(h.Vehicles));
  put("BoostPanels", values(h.BoostPanels));
  put("UpgradePanels", values(h.UpgradePanels));
  put("LimitTexts", values(h.LimitTexts));
  put("LockPanels", values(h.LockPanels));
  put("PlayerBall", objectName(h.PlayerBall));
  put("CubeHolder", objectName(h.CubeHolder));
  put("CandyGame", objectName(h.CandyGame));
  put("GamePanel", objectName(h.GamePanel));
  put("ChestPanel", objectName(h.ChestPanel));
  put("ChestTextsPanel", objectName(h.ChestTextsPanel));
  put("Chest", objectName(h.Chest));
  put("LoadingPanel", objectName(h.LoadingPanel));
  put("StatsPanel", objectName(h.StatsPanel));
  put("StatsSlidePanel", objectName(h.StatsSlidePanel));
  put("AlertPanel", objectName(h.AlertPanel));
  put("EnergyBar", componentObjectName(h.EnergyBar));
  put("EnergyTimerText", componentObjectName(h.EnergyTimerText));
  put("GemText", componentObjectName(h.GemText));
  put("CoinText", componentObjectName(h.CoinText));
  put("CandyText", componentObjectName(h.CandyText));
  put("CandyScore", componentObjectName(h.CandyScore));
  put("IncomeText", componentObjectName(h.IncomeText));
  const engine::Material* material = h.PlayerMaterial;
  put("PlayerMaterial", material != nullptr
                            ? nlohmann::ordered_json::array({material->color.r, material->color.g,
                                                             material->color.b, material->color.a})
                            : nlohmann::ordered_json(nullptr));
  put("touchPosition",
      nlohmann::ordered_json::array({h.touchPosition.x, h.touchPosition.y, h.touchPosition.z}));
  put("direction", nlohmann::ordered_json::array({h.direction.x, h.direction.y}));
  put("playerRB", componentObjectName(h.playerRB));
  put("chestType", h.chestType);
  put("levelPrices", values(h.levelPrices));
  put("incomes", values(h.incomes));
  put("sellLimits", values(h.sellLimits));
  put("boosterPrices", values(h.boosterPrices));
  put("coin", h.coin);
  put("candy", h.candy);
  put("candiesToSell", h.candiesToSell);
  put("gem", h.gem);
  put("income", h.income);
  put("chestIncome", h.chestIncome);
  put("levelUpgrades", values(upgradesOf(h)));
  put("transportRegenTimers", values(h.transportRegenTimers));
  put("level", h.level);
  put("energyRegenTimer", h.energyRegenTimer);
  put("energy", h.energy);
  put("incomeTimer", h.incomeTimer);
  put("levelBoosters", values(h.levelBoosters));
  put("isTransportRegen", values(h.isTransportRegen));
  put("isEnergyRegen", h.isEnergyRegen);
  put("isPlaying", h.isPlaying);
  put("isOpen", h.isOpen);
}

template <class H>
void dumpSharedEconomyFields(const H& h, nlohmann::ordered_json& fields) {
  dumpSharedEconomyFields(h, fields, [](std::string_view) {});
}

}  // namespace game::economy
