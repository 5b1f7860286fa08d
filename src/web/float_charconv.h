#pragma once
// The floating-point forms of std::to_chars and std::from_chars, which the web toolchain's
// standard library does not have yet (its integer forms are there). Force-included into every
// file of the browser build (cmake/web/WebDependencies.cmake), so the game's code reads the same on
// both. Shortest round-trip output is found by trying precisions until the text reads back as
// the same value; parsing follows from_chars: no leading spaces, no '+', no hexadecimal.

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace std {

namespace candyworks_charconv {

template <typename T>
inline to_chars_result print(char* first, char* last, T value, int precision) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(value));
  if (length < 0 || length > last - first) return {last, errc::value_too_large};
  std::memcpy(first, buffer, static_cast<size_t>(length));
  return {first + length, errc()};
}

template <typename T>
inline to_chars_result shortest(char* first, char* last, T value, int maxDigits) {
  char buffer[64];
  for (int digits = 1; digits <= maxDigits; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
    const T back = sizeof(T) == sizeof(float) ? static_cast<T>(std::strtof(buffer, nullptr))
                                              : static_cast<T>(std::strtod(buffer, nullptr));
    if (back == value || digits == maxDigits) return print(first, last, value, digits);
  }
  return print(first, last, value, maxDigits);
}

template <typename T>
inline from_chars_result parse(const char* first, const char* last, T& value) {
  const char* p = first;
  if (p != last && *p == '-') ++p;
  if (p == last || !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == 'i' || *p == 'I' ||
                     *p == 'n' || *p == 'N'))
    return {first, errc::invalid_argument};
  std::string text(first, last);
  if (p + 1 < last && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    text.resize(static_cast<size_t>(p + 1 - first));
  char* end = nullptr;
  errno = 0;
  const double parsed =
      sizeof(T) == sizeof(float) ? std::strtof(text.c_str(), &end) : std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return {first, errc::invalid_argument};
  const char* stop = first + (end - text.c_str());
  if (errno == ERANGE) return {stop, errc::result_out_of_range};
  value = static_cast<T>(parsed);
  return {stop, errc()};
}

}  // namespace candyworks_charconv

inline to_chars_result to_chars(char* first, char* last, float value) {
  return candyworks_charconv::shortest(first, last, value, 9);
}
inline to_chars_result to_chars(char* first, char* last, double value) {
  return candyworks_charconv::shortest(first, last, value, 17);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format, int precision) {
  return candyworks_charconv::print(first, last, value, precision);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  return candyworks_charconv::parse(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
  return candyworks_charconv::parse(first, last, value);
}

}  // namespace std
