#pragma once
// Reading a hand-written JSON settings file: the game's own reader (game/tuning_json.h), so the
// balance tool, the cloud's publish command and the game refuse a file with the same words.
// The strategy and the candy game table are read with it too.

#include <utility>

#include "game/tuning_json.h"

namespace balance {

// A settings file that cannot be used. what() is one line: "FILE: FIELD: why".
using SettingsError = game::TuningError;
using game::shortJson;

// The game's reader under the tool's own name, so that headers can declare it ahead.
class JsonFields : public game::JsonFields {
 public:
  using game::JsonFields::JsonFields;
  // NOLINTNEXTLINE(google-explicit-constructor): a nested object the game's reader hands back
  JsonFields(game::JsonFields fields) : game::JsonFields(std::move(fields)) {}
};

}  // namespace balance
