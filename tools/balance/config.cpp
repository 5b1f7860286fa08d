/*
 * Turns a settings file into a Config. Loading reads the whole file and passes it to fromJson,
 * where the strategy and tuning readers overwrite defaults with what the file gives.
 */
#include "config.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "json_fields.h"

namespace balance {

Config Config::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw SettingsError(file.string() + ": cannot be read");
  }
  std::ostringstream text;
  text << in.rdbuf();
  Config config = fromJson(text.str(), file.string());
  // The default name means the file gave none, so cheap.json becomes "cheap" and compared runs can
  // be told apart.
  if (config.name == "today" && file.stem() != "today") {
    config.name = file.stem().string();
  }
  return config;
}

Config Config::fromJson(const std::string& text, const std::string& source) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's message names the line and column.
    std::string what = e.what();
    // Drops the library's bracketed exception tag in front of the message.
    if (const auto colon = what.find("parse error"); colon != std::string::npos) {
      what = what.substr(colon);
    }
    throw SettingsError(source + ": not valid JSON: " + what);
  }
  Config config;
  try {
    JsonFields f(doc, "");
    f.text("name", config.name);
    JsonFields strategy = f.object("strategy");
    config.strategy.read(strategy);
    JsonFields tuning = f.object("tuning");
    readTuning(tuning, config.tuning);
    // Has to come after the lookups above, since any key not yet asked for counts as unknown.
    f.rejectUnknown();
  } catch (const SettingsError& e) {
    throw SettingsError(source + ": " + e.what());
  }
  return config;
}

}  // namespace balance
