/*
 * Turns changes in displayed amounts into short-lived effects: a count-up, a rising gain, a burst
 * or a toast. The caller runs beginFrame once per frame, before that frame's calls to see, because
 * see measures ages and absences against the clock and frame number set there. For each id, see
 * compares the new text with the remembered one, restarts or cancels the effect, then works out
 * what to show from the change's age.
 */
#include "frontend/feedback.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace frontend {

// The whole text must be one unsigned number with at most two letters after it, spaces allowed
// around both. "1.5 K" gives 1.5, not whole, unit "K"; "3." and "-5" give nothing.
std::optional<Amount> parseAmount(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  const std::size_t start = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  if (i == start) {
    return std::nullopt;
  }
  Amount a;
  if (i < text.size() && text[i] == '.') {
    a.whole = false;
    ++i;
    const std::size_t fraction = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
    }
    if (i == fraction) {
      return std::nullopt;
    }
  }
  a.value = std::strtod(text.substr(start, i - start).c_str(), nullptr);
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  const std::size_t unit = i;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  a.unit = text.substr(unit, i - unit);
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  if (i != text.size() || a.unit.size() > 2) {
    return std::nullopt;  // a sentence, a timer, a rate
  }
  return a;
}

// Position in the table sets the scale and case matters: "t" is 1000^4 but "T" is 1000^14. An
// unknown unit gives nothing.
std::optional<double> plainValue(const Amount& amount) {
  // The game's abbreviations, each a thousand times the one before.
  static const char* const kUnits[] = {"K", "M", "B", "t",  "q",  "Q",  "s",  "S", "o", "n", "d",
                                       "U", "D", "T", "Qt", "Qd", "Sd", "St", "O", "N", "v"};
  if (amount.unit.empty()) {
    return amount.value;
  }
  double scale = 1;
  for (const char* unit : kUnits) {
    scale *= 1000;
    if (amount.unit == unit) {
      return amount.value * scale;
    }
  }
  return std::nullopt;
}

namespace {

std::string gainText(double gain, bool whole, const std::string& unit) {
  char buf[48];
  if (whole) {
    std::snprintf(buf, sizeof buf, "+%.0f", gain);
  } else {
    std::snprintf(buf, sizeof buf, "+%.2f", gain);
    std::string s = buf;
    // The decimal point ends this loop, so zeros before it survive: "+10.00" becomes "+10." and
    // then "+10".
    while (s.back() == '0') {
      s.pop_back();
    }
    if (s.back() == '.') {
      s.pop_back();
    }
    return unit.empty() ? s : s + " " + unit;
  }
  return unit.empty() ? std::string(buf) : std::string(buf) + " " + unit;
}

}  // namespace

void AmountWatch::beginFrame(double now) {
  // Compared with the previous frame's time, so this must precede the update of now_. After a long
  // gap or a clock that went back, see accepts new texts without effects.
  fresh_ = now - now_ < 0.5 && now >= now_;
  now_ = now;
  ++frame_;
  if (frame_ % 600 == 0) {
    // Forget what has not been drawn for a while (rows of a scene that is gone).
    for (auto it = seen_.begin(); it != seen_.end();) {
      it = frame_ - it->second.frame > 600 ? seen_.erase(it) : std::next(it);
    }
  }
}

AmountWatch::Shown AmountWatch::see(std::uint64_t id, const std::string& text) {
  Shown shown;
  shown.text = text;
  auto [it, first] = seen_.try_emplace(id);
  Seen& s = it->second;
  // Must be read before s.frame is updated: last seen in frame 10, an id counts as away in frame
  // 12 but not in 11.
  const bool wasAway = !first && s.frame + 1 < frame_;
  s.frame = frame_;
  if (first) {
    s.text = text;
    return shown;
  }
  if (s.text != text) {
    const auto before = parseAmount(s.text);
    const auto after = parseAmount(text);
    if (fresh_ && after) {
      if (!before) {
        // An amount appearing (a chest's candy): counted up from nothing, with sparks.
        s = {text, now_, 0, after->value, after->whole && after->unit.empty(), true, "", frame_};
      } else if (before->unit == after->unit && after->value > before->value) {
        // The gain is in the shared unit: "1.5 K" to "2 K" gives "+0.5 K". Only unitless whole
        // amounts count up.
        s = {text,
             now_,
             before->value,
             after->value,
             before->whole && after->whole && after->unit.empty(),
             false,
             gainText(after->value - before->value, before->whole && after->whole, after->unit),
             frame_,
             wasAway};
      } else {
        // A fall, an equal value or a changed unit ("999" to "1 K") cancels whatever effect was
        // running.
        s = {text, -1e9, 0, 0, false, false, "", frame_};
      }
    } else {
      s = {text, -1e9, 0, 0, false, false, "", frame_};
    }
  }
  const double age = now_ - s.changedAt;
  if (age < 0) {
    return shown;
  }
  if (s.counts && age < kCountSeconds) {
    const double t = age / kCountSeconds;
    // Fast at first, then slowing: halfway through, 100 to 200 already shows 175.
    const double eased = 1 - (1 - t) * (1 - t);
    shown.text = std::to_string(static_cast<long long>(std::floor(s.from + (s.to - s.from) * eased)));
  }
  if (!s.gain.empty() && age < kFloatSeconds) {
    shown.gain = s.gain;
    shown.gainAge = static_cast<float>(age / kFloatSeconds);
  }
  if (s.burst && age < kFloatSeconds) {
    shown.burstAge = static_cast<float>(age / kFloatSeconds);
  }
  if (s.away && !s.gain.empty() && age < kToastSeconds) {
    shown.gain = s.gain;
    shown.toastAge = static_cast<float>(age / kToastSeconds);
  }
  return shown;
}

}  // namespace frontend
