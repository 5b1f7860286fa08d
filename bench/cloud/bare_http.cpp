/*
 * Answers each complete HTTP request with one response string built at start-up.
 * runBareHttpServer() lets the kernel pick a port, opens further listeners on that same port and
 * gives each open one to a detached thread running serve(), which has its own epoll set and its
 * own map of partial requests. The response is the only data the threads share, and nothing writes
 * to it once they run. The calling thread prints the port and then waits for a signal.
 */
#include "bare_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace cloud::load {

namespace {

// SO_REUSEPORT has to be set before bind(), and on every socket, or the second listener could not
// join the first one's port. Port 0 lets the kernel choose, so the real number is read back with
// getsockname() into *chosen.
int listenOn(int port, int* chosen) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4096) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *chosen = ntohs(address.sin_port);
  return fd;
}

// Bytes of the first complete request in `in`, or 0 when it is not complete yet.
std::size_t requestBytes(const std::string& in) {
  const std::size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) {
    return 0;
  }
  // Without a Content-Length the body counts as empty. With the blank line found at offset 60 and
  // a length of 300, the request is whole once 364 bytes are in: 60, the 4 bytes of the separator,
  // and 300.
  std::size_t body = 0;
  for (const char* name : {"Content-Length:", "content-length:"}) {
    const std::size_t at = in.find(name);
    if (at != std::string::npos && at < end) {
      body = std::strtoull(in.c_str() + at + std::strlen(name), nullptr, 10);
    }
  }
  return in.size() >= end + 4 + body ? end + 4 + body : 0;
}

void serve(int listener, const std::string& answer) {
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = listener;
  epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &e);
  // Bytes received so far per connection; a request split over several reads stays here until
  // requestBytes() sees its end.
  std::unordered_map<int, std::string> buffers;
  std::vector<epoll_event> events(512);
  char chunk[65536];
  for (;;) {
    const int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), -1);
    for (int k = 0; k < n; ++k) {
      const int fd = events[static_cast<std::size_t>(k)].data.fd;
      if (fd == listener) {
        int client = -1;
        while ((client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
          int yes = 1;
          setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
          epoll_event ce{};
          ce.events = EPOLLIN;
          ce.data.fd = client;
          epoll_ctl(epoll, EPOLL_CTL_ADD, client, &ce);
          buffers[client];
        }
        continue;
      }
      std::string& in = buffers[fd];
      bool closed = false;
      for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
          in.append(chunk, static_cast<std::size_t>(got));
          continue;
        }
        closed = got == 0 || errno != EAGAIN;
        break;
      }
      // Requests arrive one at a time on a connection, so an answer fits the socket buffer; a
      // blocking write would only ever wait on a client that stopped reading.
      for (std::size_t used = requestBytes(in); used > 0; used = requestBytes(in)) {
        in.erase(0, used);
        std::size_t sent = 0;
        while (sent < answer.size()) {
          const ssize_t put = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
          if (put > 0) {
            sent += static_cast<std::size_t>(put);
          } else if (put < 0 && errno == EAGAIN) {
            std::this_thread::yield();
          } else {
            closed = true;
            break;
          }
        }
      }
      if (closed) {
        buffers.erase(fd);
        ::close(fd);
      }
    }
  }
}

}  // namespace

int runBareHttpServer(std::size_t bodyBytes, int threads) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Threads inherit the signal mask, so blocking comes before any is started; otherwise SIGTERM
  // could kill the process through a worker instead of reaching sigwait().
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The empty pad object is 10 characters long, so 300 bytes asked for means 290 letters of
  // padding; requests below 10 still give the 10-byte object.
  const std::string body = "{\"pad\":\"" + std::string(bodyBytes > 10 ? bodyBytes - 10 : 0, 'b') + "\"}";
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  int port = 0;
  std::vector<int> listeners{listenOn(0, &port)};
  if (listeners[0] < 0) {
    std::fprintf(stderr, "bare-http: cannot listen: %s\n", std::strerror(errno));
    return 1;
  }
  for (int t = 1; t < threads; ++t) {
    int same = 0;
    listeners.push_back(listenOn(port, &same));
  }
  for (const int fd : listeners) {
    if (fd >= 0) {
      std::thread([fd, &answer] { serve(fd, answer); }).detach();
    }
  }
  std::printf("bare-http listening on 127.0.0.1:%d\n", port);
  // Standard output is fully buffered on a pipe, and the parent waits for this line before it
  // sends anything.
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}

}  // namespace cloud::load
