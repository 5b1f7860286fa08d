#pragma once
// The bare HTTP server: the ceiling a server on this machine can reach for our requests. It
// reads each request whole (headers, Content-Length body) and answers 200 with a fixed body of
// the record's size, doing nothing else: no parsing beyond framing, no store, no log. Several
// epoll threads share the port (SO_REUSEPORT). Runs until SIGTERM.

#include <cstddef>

namespace cloud::load {

// Serves on 127.0.0.1 (port picked by the kernel), prints "bare-http listening on
// 127.0.0.1:PORT" on standard output, returns the exit code once SIGTERM arrives.
int runBareHttpServer(std::size_t bodyBytes, int threads);

}  // namespace cloud::load
