// cloud_web_memory: what serving the web build costs the service in memory while its downloads
// are under way. Starts candyworks-cloud (`--web` on a folder holding one content-hashed module
// of --file-mib MiB), then measures its resident memory (VmRSS from /proc) idle, with N clients
// that ask for the module and never read it, and through M ordinary downloads at once. The test
// suite holds the service to 200 MB over idle for 1,000 stalled clients
// (hostile_clients_test.cpp); this prints the figures beside that limit.
//
//   cloud_web_memory [--stalled 200,1000] [--downloads 200] [--file-mib 4]
//
// Loopback only. Each stalled client keeps a small receive buffer, so that what the kernel holds
// for the answers it never reads (socket buffers, which are not the service's memory) stays small.

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using cloud::load::ServerProcess;

constexpr double kMB = 1000.0 * 1000.0;
constexpr double kLimitMB = 200.0;  // the test's bound over idle

std::vector<int> parseList(const char* text) {
  std::vector<int> out;
  for (const char* p = text; *p != '\0';) {
    out.push_back(std::atoi(p));
    const char* comma = std::strchr(p, ',');
    if (comma == nullptr) {
      break;
    }
    p = comma + 1;
  }
  return out;
}

unsigned long long residentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
  }
  return 0;
}

int connectTo(int port, int receiveBuffer) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return -1;
  }
  if (receiveBuffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string request(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: bench\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
}

// Reads a whole answer until the service closes; the bytes that came.
std::size_t readAll(int fd) {
  std::vector<char> chunk(64 * 1024);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = recv(fd, chunk.data(), chunk.size(), 0);
    if (n <= 0) {
      return total;
    }
    total += static_cast<std::size_t>(n);
  }
}

bool answersHealth(int port) {
  const int fd = connectTo(port, 0);
  if (fd < 0) {
    return false;
  }
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char head[16] = {};
  const bool ok = sendAll(fd, request("/healthz")) && recv(fd, head, sizeof head - 1, MSG_WAITALL) > 0 &&
                  std::strncmp(head, "HTTP/1.1 200", 12) == 0;
  close(fd);
  return ok;
}

// Samples the service's resident memory every 20 ms while `busy` holds; the highest seen.
class PeakSampler {
 public:
  explicit PeakSampler(pid_t pid)
      : pid_(pid), thread_([this] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), residentBytes(pid_));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~PeakSampler() { finish(); }
  unsigned long long finish() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    return std::max(peak_.load(), residentBytes(pid_));
  }

 private:
  pid_t pid_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long long> peak_{0};
  std::thread thread_;
};

void row(const char* phase, int clients, unsigned long long idle, unsigned long long peak, const char* note) {
  const double growth = (static_cast<double>(peak) - static_cast<double>(idle)) / kMB;
  std::printf("| %s | %d | %.1f MB | %.1f MB | %.1f MB | %s |\n", phase, clients,
              static_cast<double>(idle) / kMB, static_cast<double>(peak) / kMB, growth, note);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> stalled{200, 1000};
  int downloads = 200;
  int fileMiB = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--stalled") {
      stalled = parseList(argv[i + 1]);
    } else if (flag == "--downloads") {
      downloads = std::atoi(argv[i + 1]);
    } else if (flag == "--file-mib") {
      fileMiB = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: %s [--stalled N,N...] [--downloads N] [--file-mib N]\n", argv[0]);
      return 2;
    }
  }
  // A descriptor a client here and one in the service, which inherits this limit.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  char folder[] = "/tmp/candyworks-web-memory.XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = folder;
  const fs::path site = dir / "site";
  fs::create_directories(site);
  const std::string module = "/candyworks.0123456789ab.wasm";
  {
    std::mt19937_64 random(7);
    std::string bytes(static_cast<std::size_t>(fileMiB) * 1024 * 1024, '\0');
    for (char& c : bytes) {
      c = static_cast<char>(random());
    }
    std::ofstream(site.string() + module, std::ios::binary) << bytes;
  }
  std::string error;
  auto service = ServerProcess::start(
      {CANDYWORKS_CLOUD_BINARY, "--listen", "127.0.0.1:0", "--db", "sqlite:" + (dir / "cloud.db").string(),
       "--access-log", "off", "--web", site.string(), "--write-timeout-ms", "120000"},
      {}, (dir / "stderr.txt").string(), &error);
  if (!service) {
    std::fprintf(stderr, "cloud_web_memory: %s\n", error.c_str());
    fs::remove_all(dir);
    return 1;
  }
  for (int i = 0; i < 200; ++i) {
    answersHealth(service->port());
  }
  const unsigned long long idle = residentBytes(service->pid());
  std::printf("candyworks-cloud serving a %d MiB module; the test's limit is %.0f MB over idle\n\n", fileMiB,
              kLimitMB);
  std::printf("| clients | count | idle | peak | growth | |\n|---|---:|---:|---:|---:|---|\n");
  bool withinLimit = true;

  // The ordinary downloads first: the allocator keeps what a phase took, so a later phase's
  // peak starts from the one before.
  if (downloads > 0) {
    PeakSampler sampler(service->pid());
    std::atomic<int> whole{0};
    std::vector<std::thread> threads;
    const std::size_t expected = static_cast<std::size_t>(fileMiB) * 1024 * 1024;
    for (int i = 0; i < downloads; ++i) {
      threads.emplace_back([&] {
        const int fd = connectTo(service->port(), 0);
        if (fd >= 0 && sendAll(fd, request(module)) && readAll(fd) > expected) {
          ++whole;
        }
        if (fd >= 0) {
          close(fd);
        }
      });
    }
    for (std::thread& t : threads) {
      t.join();
    }
    const unsigned long long peak = sampler.finish();
    char note[64];
    std::snprintf(note, sizeof note, "%d of %d whole", whole.load(), downloads);
    row("ordinary downloads at once", downloads, idle, peak, note);
  }
  for (const int count : stalled) {
    PeakSampler sampler(service->pid());
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
      const int fd = connectTo(service->port(), 4096);
      if (fd < 0 || !sendAll(fd, request(module))) {
        std::fprintf(stderr, "cloud_web_memory: stalled client %d could not ask\n", i);
        break;
      }
      fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // every answer under way
    const bool answering = answersHealth(service->port());
    const unsigned long long peak = sampler.finish();
    withinLimit = withinLimit && (static_cast<double>(peak) - static_cast<double>(idle)) / kMB <= kLimitMB;
    row("stalled (never read)", static_cast<int>(fds.size()), idle, peak,
        answering ? "still answering" : "NOT ANSWERING");
    for (const int fd : fds) {
      close(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the service lets them go
  }

  service->stop();
  fs::remove_all(dir);
  return withinLimit ? 0 : 1;
}
