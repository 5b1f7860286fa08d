#pragma once
// How our programs read their command line: each declares its flags once, as a table of
// `Flag`s (the flag, the environment variable where the program reads one, the help, and a
// `Setter` that names the value and checks it into the program's settings), and this reads the
// arguments and writes the help from that table. So every program takes the same forms and
// answers with the same errors:
//
//   --flag value, --flag=value    a flag with a value; given twice, the last one counts, but a
//                                 setter that collects (`appendTo`) keeps each one
//   --switch                      a flag without a value ("--switch=x" is refused)
//   -h, --help                    stops reading: the caller prints the help
//   VARIABLE=value                read first, so a flag given on the command line wins over it
//
//   "unknown argument X (see --help)", "X expects a value", "X takes no value", "X <reason>"
//   and "VARIABLE <reason>", where the setter gives the reason ("expects a whole number from 1
//   to 64, got "0"").
//
// The parts that hold no type of a program's live in command_line.cpp; the templates below only
// bind a table to the settings being filled.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

// The environment, as a function so tests can hand in their own (std::getenv in a program).
using EnvLookup = std::function<const char*(const char* name)>;

// What a flag does with its value: checks it and sets it into the program's settings, or gives
// the reason it is refused, worded to follow the flag's name ("expects a port from 0 to 65535").
template <class Target>
struct Setter {
  const char* value;  // the value's name in the help ("N", "HOST:PORT"); nullptr: a switch
  std::function<bool(Target&, const std::string& value, std::string* why)> set;
};

template <class Target>
struct Flag {
  const char* name;  // "--threads"
  const char* env;   // "CANDYWORKS_THREADS", or nullptr where the program reads no variable
  const char* help;  // wrapped into the help's right-hand column
  Setter<Target> set;
};

struct ParsedCommandLine {
  bool ok = false;
  bool help = false;  // -h or --help was given: print the help and exit 0
  std::string error;  // when !ok: one line naming the flag or the variable
};

// A program's own refusal of a value written on the command line, where every user of the host
// can read it (a password in a database address), before the setter sees it: false with the
// whole error line in `error`. Values from the environment do not pass through it.
using CommandLineScreen = std::function<bool(const char* flag, const std::string& value, std::string* error)>;

// The help's surroundings: "usage: ..." and a sentence or two above the flags, notes below.
struct HelpText {
  const char* usage = "";
  const char* about = nullptr;
  const char* notes = nullptr;
};

// One flag with its setter bound to the settings being filled: the form the reading and the
// help work on, whatever the program's settings are.
struct BoundFlag {
  const char* name;
  const char* env;
  const char* value;
  const char* help;
  std::function<bool(const std::string& value, std::string* why)> set;
};

ParsedCommandLine parseBoundFlags(const std::vector<BoundFlag>& flags, const std::vector<std::string>& args,
                                  const EnvLookup& env, const CommandLineScreen& screen);
std::string boundFlagsHelp(const HelpText& text, const std::vector<BoundFlag>& flags);

template <class Target>
std::vector<BoundFlag> bindFlags(const std::vector<Flag<Target>>& flags, Target* into) {
  std::vector<BoundFlag> bound;
  bound.reserve(flags.size());
  for (const Flag<Target>& f : flags) {
    bound.push_back(
        {f.name, f.env, f.set.value, f.help,
         [into, &f](const std::string& value, std::string* why) { return f.set.set(*into, value, why); }});
  }
  return bound;
}

// `args` without the program's name. Each setter writes into `into`; on an error, what was set
// before it stays set.
template <class Target>
ParsedCommandLine parseCommandLine(const std::vector<Flag<Target>>& flags,
                                   const std::vector<std::string>& args, Target& into,
                                   const EnvLookup& env = {}, const CommandLineScreen& screen = {}) {
  return parseBoundFlags(bindFlags(flags, &into), args, env, screen);
}

// "usage: ...", the text about the program, every flag (with its variable), -h/--help, the notes.
template <class Target>
std::string commandLineHelp(const HelpText& text, const std::vector<Flag<Target>>& flags) {
  return boundFlagsHelp(text, bindFlags(flags, static_cast<Target*>(nullptr)));
}

// --- Setters for the usual kinds of value. `place` names the field a setter writes: a member
// pointer (&Settings::threads) or `nested(&Options::session, &SessionOptions::seed)`.

template <class Target, class Section, class Field>
struct Nested {
  Section Target::*part;
  Field Section::*field;
};

template <class Target, class Section, class Field>
Nested<Target, Section, Field> nested(Section Target::*part, Field Section::*field) {
  return {part, field};
}

template <class Place>
struct PlaceOf;
template <class Target, class Field>
struct PlaceOf<Field Target::*> {
  using TargetType = Target;
  using FieldType = Field;
  static Field& in(Target& target, Field Target::*place) { return target.*place; }
};
template <class Target, class Section, class Field>
struct PlaceOf<Nested<Target, Section, Field>> {
  using TargetType = Target;
  using FieldType = Field;
  static Field& in(Target& target, Nested<Target, Section, Field> place) {
    return (target.*place.part).*place.field;
  }
};
template <class Place>
using TargetOf = typename PlaceOf<Place>::TargetType;
template <class Place>
using FieldOf = typename PlaceOf<Place>::FieldType;

// The reasons the number setters give, shared so that every program words a range alike.
bool readWholeNumber(const std::string& text, std::intmax_t min, std::intmax_t max, std::intmax_t* out,
                     std::string* why);
bool readWholeNumber(const std::string& text, std::uintmax_t min, std::uintmax_t max, std::uintmax_t* out,
                     std::string* why);
bool readNumber(const std::string& text, double min, double max, double* out, std::string* why);

// A whole number from `min` to `max` (either end left out: as far as the field's type goes).
template <class Place, class Field = FieldOf<Place>>
Setter<TargetOf<Place>> integer(Place place,
                                std::type_identity_t<Field> min = std::numeric_limits<Field>::min(),
                                std::type_identity_t<Field> max = std::numeric_limits<Field>::max(),
                                const char* value = "N") {
  static_assert(std::is_integral_v<Field>);
  using Wide = std::conditional_t<std::is_signed_v<Field>, std::intmax_t, std::uintmax_t>;
  return {value, [=](TargetOf<Place>& target, const std::string& text, std::string* why) {
            Wide number = 0;
            if (!readWholeNumber(text, Wide(min), Wide(max), &number, why)) {
              return false;
            }
            PlaceOf<Place>::in(target, place) = static_cast<Field>(number);
            return true;
          }};
}

// A finite number from `min` to `max` (fractions allowed; max left out: no upper bound).
template <class Place, class Field = FieldOf<Place>>
Setter<TargetOf<Place>> real(Place place, double min, double max = std::numeric_limits<double>::infinity(),
                             const char* value = "X") {
  static_assert(std::is_floating_point_v<Field>);
  return {value, [=](TargetOf<Place>& target, const std::string& text, std::string* why) {
            double number = 0;
            if (!readNumber(text, min, max, &number, why)) {
              return false;
            }
            PlaceOf<Place>::in(target, place) = static_cast<Field>(number);
            return true;
          }};
}

// Any text but an empty one, into a string, a path or an optional of either.
template <class Place>
Setter<TargetOf<Place>> text(Place place, const char* value) {
  return {value, [=](TargetOf<Place>& target, const std::string& text, std::string* why) {
            if (text.empty()) {
              *why = "expects a value";
              return false;
            }
            PlaceOf<Place>::in(target, place) = text;
            return true;
          }};
}

// A flag given more than once: each value is kept, in order.
template <class Place>
Setter<TargetOf<Place>> appendTo(Place place, const char* value) {
  return {value, [=](TargetOf<Place>& target, const std::string& text, std::string* why) {
            if (text.empty()) {
              *why = "expects a value";
              return false;
            }
            PlaceOf<Place>::in(target, place).push_back(text);
            return true;
          }};
}

// A switch: sets the field to `to`.
template <class Place>
Setter<TargetOf<Place>> setTo(Place place, FieldOf<Place> to) {
  return {nullptr, [=](TargetOf<Place>& target, const std::string&, std::string*) {
            PlaceOf<Place>::in(target, place) = to;
            return true;
          }};
}

// "a, b or c" for the reason a choice gives.
std::string listOfChoices(const std::vector<std::string>& words);

// One of a few words, each standing for a value of the field: "expects linear or geometric,
// got "x"".
template <class Place>
Setter<TargetOf<Place>> oneOf(Place place,
                              std::initializer_list<std::pair<const char*, FieldOf<Place>>> choices,
                              const char* value) {
  std::vector<std::pair<std::string, FieldOf<Place>>> kept(choices.begin(), choices.end());
  return {value, [=](TargetOf<Place>& target, const std::string& text, std::string* why) {
            std::vector<std::string> words;
            for (const auto& [word, meaning] : kept) {
              if (word == text) {
                PlaceOf<Place>::in(target, place) = meaning;
                return true;
              }
              words.push_back(word);
            }
            *why = "expects " + listOfChoices(words) + ", got \"" + text + "\"";
            return false;
          }};
}

}  // namespace platform
