// The service behind a real balancer: Debian's haproxy (scripts/install-deps.sh installs it),
// started here in front of candyworks-cloud and stopped by its PID. Players reach haproxy from
// addresses of their own (127.0.0.0/8 is all loopback), so the service sees haproxy as every
// request's peer and must take the client from the header haproxy adds.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service_process.h"

extern char** environ;

namespace cloud::testing {
namespace {

std::string haproxyBinary() {
  for (const char* candidate : {"/usr/sbin/haproxy", "/usr/bin/haproxy"}) {
    if (access(candidate, X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

// haproxy in the foreground with a configuration of ours; SIGTERM and reaped on destruction.
class Haproxy {
 public:
  Haproxy(const TempDir& dir, int servicePort) : port_(freePort()) {
    const std::string config = dir.file("haproxy.cfg");
    std::ofstream(config) << "global\n"
                             "  maxconn 512\n"
                             "defaults\n"
                             "  mode http\n"
                             "  timeout connect 5s\n"
                             "  timeout client 10s\n"
                             "  timeout server 10s\n"
                             "frontend players\n"
                             "  bind 127.0.0.1:"
                          << port_
                          << "\n"
                             "  option forwardfor\n"
                             "  default_backend cloud\n"
                             "backend cloud\n"
                             "  server one 127.0.0.1:"
                          << servicePort << "\n";
    std::string binary = haproxyBinary();
    std::string foreground = "-db";
    std::string file = "-f";
    std::string path = config;
    char* argv[] = {binary.data(), foreground.data(), file.data(), path.data(), nullptr};
    if (posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
    }
  }
  ~Haproxy() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits (bounded) until it takes connections.
  bool ready() const {
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      const int fd = connectLoopback(port_);
      if (fd >= 0) {
        close(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

// One sign-up through the proxy from the loopback address `from`, its status (0: no answer).
int signUpFrom(const std::string& from, int port, const std::string& extraHeaders = {}) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    close(fd);
    return 0;
  }
  sendAll(fd, "POST /v1/accounts/anonymous HTTP/1.1\r\nHost: candyworks\r\nContent-Length: 0\r\n" +
                  extraHeaders + "Connection: close\r\n\r\n");
  const int status = statusOf(readUntilClosed(fd, 10000));
  close(fd);
  return status;
}

TEST(BehindHaproxy, EachPlayerHasASignUpAllowanceOfTheirOwn) {
  if (haproxyBinary().empty()) {
    GTEST_SKIP() << "haproxy is not installed (scripts/install-deps.sh installs it)";
  }
  TempDir dir;
  std::string error;
  auto service =
      ServiceProcess::start({"--listen", "127.0.0.1:0", "--db", "sqlite:" + dir.file("cloud.db"),
                             "--access-log", dir.file("access.log")},
                            {{"CANDYWORKS_TRUSTED_PROXIES", "127.0.0.1/32"}}, dir.file("stderr.txt"), &error);
  ASSERT_NE(service, nullptr) << error;
  Haproxy proxy(dir, service->port());
  ASSERT_TRUE(proxy.ready()) << "haproxy did not start";

  // Fifty players, one sign-up each, from fifty addresses: more than one address's allowance
  // (20 at once by default), all of it served.
  int created = 0;
  for (int i = 0; i < 50; ++i) {
    created += signUpFrom("127.0.1." + std::to_string(i + 1), proxy.port()) == 201 ? 1 : 0;
  }
  EXPECT_EQ(created, 50);

  // One player writing addresses of their own into the header gains nothing: haproxy appends
  // the address it heard them from, and that is the one that counts.
  std::vector<int> spoofed;
  spoofed.reserve(22);
  for (int i = 0; i < 22; ++i) {
    spoofed.push_back(
        signUpFrom("127.0.2.1", proxy.port(), "X-Forwarded-For: 198.51.100." + std::to_string(i) + "\r\n"));
  }
  EXPECT_EQ(std::count(spoofed.begin(), spoofed.end(), 201), 20);
  EXPECT_EQ(std::count(spoofed.begin(), spoofed.end(), 429), 2);

  service->signal(SIGTERM);
  service->wait(20000);
  std::ifstream log(dir.file("access.log"));
  std::set<std::string> addresses;
  for (std::string line; std::getline(log, line);) {
    const std::size_t from = line.find(' ') + 1;
    addresses.insert(line.substr(from, line.find(' ', from) - from));
  }
  EXPECT_EQ(addresses.size(), 51u) << "the log names each player, not the proxy";
  EXPECT_EQ(addresses.count("127.0.0.1"), 0u);
}

}  // namespace
}  // namespace cloud::testing
