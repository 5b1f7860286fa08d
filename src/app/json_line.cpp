/*
 * Turns a JSON value into text on a single line by walking it recursively and appending to one
 * shared string. Objects and arrays are taken apart here so that a float nested at any depth
 * reaches this code's own number format; other values are left to the library's serializer.
 */
#include "app/json_line.h"

#include <cmath>
#include <cstdio>

namespace app {
namespace {

void writeDouble(double v, std::string& out) {
  if (std::isnan(v)) {
    out += "\"NaN\"";
  } else if (std::isinf(v)) {
    out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  } else {
    // The longest result, such as -1.7976931348623157e+308, takes 24 characters plus the
    // terminator, so 32 bytes are enough. 0.1 comes out as 0.10000000000000001, and 3.0 as plain
    // 3.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    out += buffer;
  }
}

void write(const nlohmann::ordered_json& value, std::string& out) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) {
          out += ',';
        }
        first = false;
        out += nlohmann::ordered_json(key).dump();
        out += ':';
        write(member, out);
      }
      out += '}';
      break;
    }
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) {
          out += ',';
        }
        first = false;
        write(element, out);
      }
      out += ']';
      break;
    }
    case Type::number_float:
      writeDouble(value.get<double>(), out);
      break;
    default:
      // Strings are escaped by the library; invalid UTF-8 is replaced rather than thrown on.
      out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      break;
  }
}

}  // namespace

std::string toJsonLine(const nlohmann::ordered_json& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace app
