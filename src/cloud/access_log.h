#pragma once
// The access log: one line per answered request, to standard error or appended to a file.
//
//   2024-05-01T12:00:00.123Z 127.0.0.1 "PUT /v1/data/users/Xy3" 200 11B 0.84ms
//
// The address is the client's: the connecting peer, or behind a trusted proxy the address it
// forwarded (trusted_proxies.h). Only the address, method, path, status, size and time are
// written: never a header, a query string or a body, so a token cannot end up in the log. Bytes
// outside printable ASCII in the path are escaped, so a client cannot forge log lines.

#include <memory>
#include <string>
#include <string_view>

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
  // `target`: "-" or "stderr" for standard error, "off" for no log, else a file path (created
  // with mode 0600 when missing, always appended to). nullptr and a reason if it cannot be opened.
  static std::unique_ptr<AccessLog> open(const std::string& target, std::string* error);
  ~AccessLog();

  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void record(const AccessEntry& entry);

  // The line for `entry` at `unixMillis`, newline included.
  static std::string format(const AccessEntry& entry, long long unixMillis);

 private:
  AccessLog(int fd, bool owned) : fd_(fd), owned_(owned) {}

  int fd_;  // -1: the log is off
  bool owned_;
};

}  // namespace cloud
