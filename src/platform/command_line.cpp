/*
 * Reads environment variables and arguments against a table of bound flags, and lays out the help
 * from the same table. parseBoundFlags goes through the environment first and the arguments
 * second, handing each value to its flag's setter, which writes straight into the caller's
 * settings; the first refusal ends the reading with one error line. The number readers and
 * listOfChoices serve those setters by wording the reason so that it can follow a flag's name.
 */
#include "platform/command_line.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace platform {

namespace {

// The help's layout: flags from column 2, their help from kHelpColumn, wrapped before kHelpWidth.
constexpr std::size_t kHelpColumn = 26;
constexpr std::size_t kHelpWidth = 100;

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Default stream formatting drops trailing zeros, so a bound of 1.0 reads "1" where std::to_string
// would give "1.000000".
std::string shortest(double number) {
  std::ostringstream out;
  out << number;
  return out.str();
}

// "from 1 to 64", "of at least 1", or nothing when the type's own range is the only bound.
template <class Whole>
std::string range(Whole min, Whole max) {
  // An unsigned type's lowest value is 0, so a range of 0 to 10 reads " of at most 10".
  const bool lowest = min == std::numeric_limits<Whole>::min();
  const bool highest = max == std::numeric_limits<Whole>::max();
  if (lowest && highest) {
    return std::is_signed_v<Whole> ? "" : " of at least 0";
  }
  if (highest) {
    return " of at least " + std::to_string(min);
  }
  if (lowest) {
    return " of at most " + std::to_string(max);
  }
  return " from " + std::to_string(min) + " to " + std::to_string(max);
}

template <class Whole>
bool readWhole(const std::string& text, Whole min, Whole max, Whole* out, std::string* why) {
  Whole value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" parses as 12 and only the
  // `end` test refuses it. Overflow sets `ec` and gets the same reason as a value out of range.
  // `*out` stays untouched on refusal.
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    *why = "expects a whole number" + range(min, max) + ", got " + quoted(text);
    return false;
  }
  *out = value;
  return true;
}

// The result points into `flags` and lasts only as long as that table is left unchanged. The first
// entry of a name wins.
const BoundFlag* findFlag(const std::vector<BoundFlag>& flags, const std::string& name) {
  for (const BoundFlag& f : flags) {
    if (name == f.name) {
      return &f;
    }
  }
  return nullptr;
}

// Appends `text`'s words from `column` on (where `out` already stands), wrapped at kHelpWidth.
void appendWrapped(std::string& out, std::size_t column, const std::string& text) {
  std::istringstream words(text);
  std::size_t at = column;
  bool first = true;
  for (std::string word; words >> word;) {
    // The 1 is the space before the word: at column 95 a word of 4 letters still fits (100) and
    // one of 5 wraps. `first` keeps a word too long for any line from leaving an empty line before
    // it.
    if (!first && at + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(kHelpColumn, ' ');
      at = kHelpColumn;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    first = false;
  }
  out += '\n';
}

void appendFlag(std::string& out, const std::string& left, const std::string& help) {
  out += left;
  // Keeps at least two spaces between the columns: 24 characters stay on the line, 25 move the
  // help to the next. It also keeps the unsigned subtraction below from wrapping round.
  if (left.size() + 2 > kHelpColumn) {
    out += "\n" + std::string(kHelpColumn, ' ');
  } else {
    out += std::string(kHelpColumn - left.size(), ' ');
  }
  appendWrapped(out, kHelpColumn, help);
}

}  // namespace

// Setters widen their field's limits into `min` and `max`, so a number accepted here fits the
// field when it is cast back.
bool readWholeNumber(const std::string& text, std::intmax_t min, std::intmax_t max, std::intmax_t* out,
                     std::string* why) {
  return readWhole(text, min, max, out, why);
}

bool readWholeNumber(const std::string& text, std::uintmax_t min, std::uintmax_t max, std::uintmax_t* out,
                     std::string* why) {
  return readWhole(text, min, max, out, why);
}

bool readNumber(const std::string& text, double min, double max, double* out, std::string* why) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan", and a NaN would slip past both comparisons, hence
  // isfinite.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < min ||
      value > max) {
    *why = std::isinf(max) ? "expects a number of at least " + shortest(min)
                           : "expects a number from " + shortest(min) + " to " + shortest(max);
    *why += ", got " + quoted(text);
    return false;
  }
  *out = value;
  return true;
}

std::string listOfChoices(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Testing for the first word before the last leaves a single word without a separator; two
    // give "a or b".
    out += i == 0 ? "" : i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

ParsedCommandLine parseBoundFlags(const std::vector<BoundFlag>& flags, const std::vector<std::string>& args,
                                  const EnvLookup& env, const CommandLineScreen& screen) {
  ParsedCommandLine parsed;
  std::string why;

  // Calling an empty std::function throws, so a caller without an environment skips this pass.
  if (env) {
    for (const BoundFlag& f : flags) {
      const char* value = f.env != nullptr ? env(f.env) : nullptr;
      // A variable set to nothing counts as not set.
      if (value != nullptr && *value != '\0' && !f.set(value, &why)) {
        parsed.error = std::string(f.env) + " " + why;
        return parsed;
      }
    }
  }

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--help" || name == "-h") {
      parsed.help = true;
      parsed.ok = true;
      return parsed;
    }
    std::string value;
    bool inlineValue = false;
    // Splits at the first '=' only, so "--db=a=b" gives "--db" the value "a=b". "--flag=" passes
    // an empty value on to the setter instead of taking the next word.
    if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    const BoundFlag* flag = findFlag(flags, name);
    if (flag == nullptr) {
      parsed.error = "unknown argument " + name + " (see --help)";
      return parsed;
    }
    if (flag->value == nullptr) {
      if (inlineValue) {
        parsed.error = name + " takes no value";
        return parsed;
      }
    } else if (!inlineValue) {
      // The next word is the value whatever it looks like: "--signup-per-minute -3" is a
      // negative number to refuse, not a flag.
      if (i + 1 >= args.size()) {
        parsed.error = name + " expects a value";
        return parsed;
      }
      value = args[++i];
    }
    // The screen writes the whole error line itself, while a setter gives only a reason, which is
    // joined to the flag's name below.
    if (screen && !screen(flag->name, value, &parsed.error)) {
      return parsed;
    }
    if (!flag->set(value, &why)) {
      parsed.error = name;
      parsed.error.append(" ").append(why);
      return parsed;
    }
  }
  parsed.ok = true;
  return parsed;
}

std::string boundFlagsHelp(const HelpText& text, const std::vector<BoundFlag>& flags) {
  std::string out = std::string(text.usage) + "\n";
  if (text.about != nullptr) {
    out += std::string(text.about) + "\n";
  }
  out += "\n";
  for (const BoundFlag& f : flags) {
    std::string left = std::string("  ") + f.name;
    if (f.value != nullptr) {
      left += std::string(" ") + f.value;
    }
    appendFlag(out, left, f.help);
    if (f.env != nullptr) {
      out += std::string(kHelpColumn, ' ') + "env: " + f.env + "\n";
    }
  }
  appendFlag(out, "  -h, --help", "this help");
  if (text.notes != nullptr) {
    // The notes are added as they stand, so a closing line break has to come with them.
    out += "\n" + std::string(text.notes);
  }
  return out;
}

}  // namespace platform
