/*
 * Turns one answered request into one line of text and appends it to a file descriptor. The
 * factory settles the descriptor once: none, standard error, or a file opened for appending.
 * Recording then takes the current time, formats the whole line in memory and writes it out, so
 * the only state between calls is the descriptor and whether to close it.
 */
#include "cloud/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace cloud {

namespace {

// Escapes the quote because it delimits the request field, and the backslash so that a literal one
// can't be mistaken for an escape. A newline comes out as \x0a.
void appendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    // Without the unsigned cast, a byte such as 0xe9 could be negative where char is signed, and
    // would miss the range test and print as more than two hex digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::unique_ptr<AccessLog> AccessLog::open(const std::string& target, std::string* error) {
  if (target == "off") {
    return std::unique_ptr<AccessLog>(new AccessLog(-1, false));
  }
  // Standard error is borrowed, hence owned = false: the destructor must not close it for the rest
  // of the process.
  if (target.empty() || target == "-" || target == "stderr") {
    return std::unique_ptr<AccessLog>(new AccessLog(STDERR_FILENO, false));
  }
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot open the access log " + target + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<AccessLog>(new AccessLog(fd, true));
}

AccessLog::~AccessLog() {
  if (owned_ && fd_ >= 0) {
    ::close(fd_);
  }
}

std::string AccessLog::format(const AccessEntry& entry, long long unixMillis) {
  // Whole seconds and the millisecond remainder are printed separately: 1500 gives
  // 1970-01-01T00:00:01.500Z.
  const std::time_t seconds = static_cast<std::time_t>(unixMillis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(unixMillis % 1000));
  std::string line = stamp;
  line += ' ';
  appendEscaped(line, entry.remoteAddress.empty() ? std::string_view("-") : entry.remoteAddress);
  line += " \"";
  appendEscaped(line, entry.method);
  line += ' ';
  appendEscaped(line, entry.path);
  char tail[96];
  std::snprintf(tail, sizeof tail, "\" %d %zuB %.2fms\n", entry.status, entry.bytes, entry.seconds * 1000.0);
  line += tail;
  return line;
}

void AccessLog::record(const AccessEntry& entry) {
  if (fd_ < 0) {
    return;
  }
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string line = format(entry, static_cast<long long>(now));
  // One write per line: with O_APPEND, lines from many threads never interleave.
  std::size_t written = 0;
  // A short write continues from the first unwritten byte, and an interrupted one is retried.
  while (written < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;  // a full disk must not take requests down with it
    }
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace cloud
