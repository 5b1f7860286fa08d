/*
 * Turns figures into text and puts finished text on disk. The first three functions only compute
 * from their arguments; the file writer alone touches the disk, and hands back its failure as
 * text. The NaN that a quantile of no values gives becomes a blank cell in csvNumber.
 */
#include "platform/figure_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform {

std::string csvNumber(double value) {
  if (!std::isfinite(value)) {
    return "";
  }
  // The longest shortest form of a double takes 24 characters; to_chars adds no terminator, hence
  // the explicit end.
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

std::string csvCell(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) {
    return text;
  }
  std::string out = "\"";
  for (char c : text) {
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return out + "\"";
}

// Takes a copy because it sorts. Values must hold no NaN, which would break the sort's ordering.
// With four values and q 0.5, `at` is 1.5: halfway between the second and third.
double quantile(std::vector<double> values, double q) {
  if (values.empty()) {
    return std::nan("");
  }
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  // At q = 1 `below` is already the last index.
  const std::size_t above = std::min(below + 1, values.size() - 1);
  // Interpolating here could give NaN (infinity minus infinity, or times zero); an exact half
  // takes the upper neighbour.
  if (std::isinf(values[below]) || std::isinf(values[above])) {
    return at - static_cast<double>(below) < 0.5 ? values[below] : values[above];
  }
  return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

std::string writeFileWhole(const std::filesystem::path& file, const std::string& content) {
  const std::filesystem::path temp = file.string() + ".partial";
  auto failed = [&](const std::string& why) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return "cannot write " + file.string() + ": " + why;
  };
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) {
    return failed(std::strerror(errno));
  }
  const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
  // Synced before the rename, so the final name never points at data still unwritten. fflush comes
  // first because fsync cannot see stdio's buffer.
  const bool flushed = std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
  // Closed even after a failed write, so the handle is not leaked.
  const bool closed = std::fclose(out) == 0;
  if (!written || !flushed || !closed) {
    return failed("it could not be written");
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  return ec ? failed(ec.message()) : std::string();
}

}  // namespace platform
