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

// After each write the writer lets this long pass before it takes the next lines, so that under
// load a write carries the lines of many requests and a request rarely has to wake it.
constexpr auto kGatherTime = std::chrono::milliseconds(1);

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

// Appends the line for `entry` at `unixMillis`. The date and time to the second are kept per
// thread and formatted again only when the second changes.
void appendLine(std::string& line, const AccessEntry& entry, long long unixMillis) {
  thread_local long long stampSecond = -1;
  thread_local char stamp[64];
  const long long second = unixMillis / 1000;
  if (second != stampSecond) {
    const auto seconds = static_cast<std::time_t>(second);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    stampSecond = second;
  }
  char millis[16];
  std::snprintf(millis, sizeof millis, ".%03dZ ", static_cast<int>(unixMillis % 1000));
  line += stamp;
  line += millis;
  appendEscaped(line, entry.remoteAddress.empty() ? std::string_view("-") : entry.remoteAddress);
  line += " \"";
  appendEscaped(line, entry.method);
  line += ' ';
  appendEscaped(line, entry.path);
  char tail[96];
  std::snprintf(tail, sizeof tail, "\" %d %zuB %.2fms\n", entry.status, entry.bytes, entry.seconds * 1000.0);
  line += tail;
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

AccessLog::AccessLog(int fd, bool owned) : fd_(fd), owned_(owned) {
  if (fd_ >= 0) {
    writer_ = std::thread([this] { runWriter(); });
  }
}

AccessLog::~AccessLog() {
  if (writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();  // it leaves only once everything recorded is written
  }
  if (owned_ && fd_ >= 0) {
    ::close(fd_);
  }
}

std::string AccessLog::format(const AccessEntry& entry, long long unixMillis) {
  std::string line;
  appendLine(line, entry, unixMillis);
  return line;
}

void AccessLog::record(const AccessEntry& entry) {
  if (fd_ < 0) {
    return;
  }
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  thread_local std::string line;  // keeps its capacity from one request to the next
  line.clear();
  appendLine(line, entry, static_cast<long long>(now));
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return pending_.size() < kMaxPendingBytes; });
    pending_ += line;
    recorded_ += line.size();
    wake = writerWaiting_;
    writerWaiting_ = false;
  }
  if (wake) {
    wake_.notify_one();
  }
}

void AccessLog::flush() {
  if (fd_ < 0) {
    return;
  }
  std::unique_lock lock(mutex_);
  const std::uint64_t target = recorded_;
  if (writerWaiting_) {
    writerWaiting_ = false;
    wake_.notify_one();
  }
  settled_.wait(lock, [&] { return settledBytes_ >= target; });
}

void AccessLog::runWriter() {
  std::string batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (pending_.empty() && !stopping_) {
      writerWaiting_ = true;
      wake_.wait(lock);
    }
    writerWaiting_ = false;
    if (pending_.empty()) {
      return;  // stopping, and everything is written
    }
    batch.clear();
    batch.swap(pending_);
    lock.unlock();
    settled_.notify_all();  // room again for a record() that waited
    writeAll(batch);
    lock.lock();
    settledBytes_ += batch.size();
    settled_.notify_all();
    if (!stopping_) {
      // Gather the lines of the next moment into one write; a flush() or close cuts this short.
      wake_.wait_for(lock, kGatherTime, [&] { return stopping_ || pending_.size() >= kMaxPendingBytes / 2; });
    }
  }
}

void AccessLog::writeAll(const std::string& text) const {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;  // a full disk must not take requests down with it: these lines are given up on
    }
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace cloud
