/*
 * Builds the ad settings by laying environment values over the struct's defaults. The overload
 * without a lookup passes in std::getenv, so both entry points share one path and a caller can
 * supply its own variables. Each value is parsed whole and checked before it is stored; a rejected
 * one leaves its default standing and adds a line to the problem list, if the caller gave one.
 */
#include "platform/ads/house_ad_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace platform::ads {
namespace {

// Whole-string parse: "0.5x" or "" is a mistake the operator should hear about, not a silent 0.
bool parseNumber(const char* text, double& out) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  // strtod sets errno on a range error but does not clear it, so a stale value would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // The isfinite test is needed because strtod also reads "inf" and "nan" as numbers.
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value)) {
    return false;
  }
  out = value;
  return true;
}

bool parseUnsigned(const char* text, std::uint64_t& out) {
  // strtoull skips leading spaces and accepts a sign, turning "-1" into 18446744073709551615, so
  // the first character must be a digit.
  if (text == nullptr || *text < '0' || *text > '9') {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') {
    return false;
  }
  out = value;
  return true;
}

}  // namespace

HouseAdSettings HouseAdSettings::fromEnvironment(std::vector<std::string>* problems) {
  return fromEnvironment([](const char* name) { return std::getenv(name); }, problems);
}

HouseAdSettings HouseAdSettings::fromEnvironment(const std::function<const char*(const char*)>& getenv,
                                                 std::vector<std::string>* problems) {
  HouseAdSettings settings;
  auto complain = [problems](const char* name, const char* value, const char* expected) {
    if (problems != nullptr) {
      problems->push_back(std::string(name) + "=\"" + value + "\" ignored: expected " + expected);
    }
  };
  auto readRange = [&](const char* name, double low, double high, auto apply) {
    const char* text = getenv(name);
    if (text == nullptr) {
      return;
    }
    double value = 0.0;
    if (parseNumber(text, value) && value >= low && value <= high) {
      apply(value);
    } else {
      complain(name, text, (std::to_string(low) + " to " + std::to_string(high)).c_str());
    }
  };

  readRange("CANDYWORKS_HOUSE_AD_FILL", 0.0, 1.0, [&](double v) { settings.fillRate = v; });
  readRange("CANDYWORKS_HOUSE_AD_DELAY_MS", 0.0, 60000.0, [&](double v) {
    // Rounds to the nearest whole millisecond: 99.6 becomes 100.
    settings.loadDelay = std::chrono::milliseconds(static_cast<long long>(std::llround(v)));
  });
  readRange("CANDYWORKS_HOUSE_AD_REWARD_SECONDS", 0.0, 600.0,
            [&](double v) { settings.rewardSeconds = static_cast<float>(v); });
  if (const char* text = getenv("CANDYWORKS_HOUSE_AD_SEED")) {
    std::uint64_t seed = 0;
    if (parseUnsigned(text, seed)) {
      settings.seed = seed;
    } else {
      complain("CANDYWORKS_HOUSE_AD_SEED", text, "an unsigned whole number");
    }
  }
  return settings;
}

}  // namespace platform::ads
