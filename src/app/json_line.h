#pragma once
// One-line JSON writer for the automation driver. Doubles are written with 17 significant digits
// so a value read back is bit-for-bit the one the game holds; non-finite numbers, which JSON
// cannot carry, become the strings "Infinity", "-Infinity" and "NaN".

#include <nlohmann/json.hpp>
#include <string>

namespace app {

std::string toJsonLine(const nlohmann::ordered_json& value);

}  // namespace app
