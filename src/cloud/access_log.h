#pragma once
// The access log: one line per answered request, to standard error or appended to a file.
//
//   2024-05-01T12:00:00.123Z 127.0.0.1 "PUT /v1/data/users/Xy3" 200 11B 0.84ms
//
// The address is the client's: the connecting peer, or behind a trusted proxy the address it
// forwarded (trusted_proxies.h). Only the address, method, path, status, size and time are
// written: never a header, a query string or a body, so a token cannot end up in the log. Bytes
// outside printable ASCII in the path are escaped, so a client cannot forge log lines.
//
// A request's thread only formats its line and appends it to a buffer; a thread of the log's own
// writes what has gathered, many lines in one write, so no request waits on the disk or on a
// slow reader of standard error. Lines are written whole and in the order they were recorded.
// Nothing recorded is lost when the log is closed: the destructor writes every line first. The
// buffer is bounded (kMaxPendingBytes): when the disk cannot keep up, record() waits for room,
// as a direct write would have waited, rather than dropping lines or growing without end.
//
// Threads: record() and flush() from any thread, at any time until destruction.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace cloud {

struct AccessEntry {
  std::string_view remoteAddress;
  std::string_view method;
  std::string_view path;
  int status = 0;
  std::size_t bytes = 0;
  double seconds = 0;
};

class AccessLog {
 public:
  // What may wait to be written before record() waits for the writer.
  static constexpr std::size_t kMaxPendingBytes = 8 << 20;

  // `target`: "-" or "stderr" for standard error, "off" for no log, else a file path (created
  // with mode 0600 when missing, always appended to). nullptr and a reason if it cannot be opened.
  static std::unique_ptr<AccessLog> open(const std::string& target, std::string* error);
  // Writes every line recorded, then closes the file.
  ~AccessLog();

  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void record(const AccessEntry& entry);

  // Returns once every line recorded before the call has been handed to the file (or, when the
  // file refuses it, given up on).
  void flush();

  // The line for `entry` at `unixMillis`, newline included.
  static std::string format(const AccessEntry& entry, long long unixMillis);

 private:
  AccessLog(int fd, bool owned);
  void runWriter();
  void writeAll(const std::string& text) const;

  const int fd_;  // -1: the log is off
  const bool owned_;

  std::mutex mutex_;
  std::condition_variable wake_;     // the writer waits here for lines
  std::condition_variable settled_;  // record() waits for room, flush() for its lines
  std::string pending_;              // whole lines not yet taken by the writer
  std::uint64_t recorded_ = 0;       // bytes ever appended to pending_
  std::uint64_t settledBytes_ = 0;   // bytes ever written (or given up on)
  bool writerWaiting_ = false;       // the writer sleeps on wake_ and must be woken
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace cloud
