#pragma once
// One measured phase of the load generator: C keep-alive connections, each sending one request
// at a time (closed loop) on a random account, for a bounded time and number of requests.
//
// The client is our own small HTTP/1.1 speaker on non-blocking sockets, a few epoll threads
// holding every connection, so that 10,000 connections cost the generator no more threads than
// 64 do and the figures are the service's, not the client's. Every read's body is checked
// against the account's last acknowledged write (AccountBook); a mismatch is counted and the
// first one described.

#include <cstdint>
#include <string>

#include "latency_histogram.h"
#include "load_accounts.h"

namespace cloud::load {

enum class Operation { write, read };

struct PhaseSpec {
  Operation operation = Operation::write;
  int connections = 64;
  double seconds = 3;
  long long maxRequests = 1000000;
  int threads = 4;             // epoll threads in the generator
  double requestTimeout = 10;  // seconds without an answer before a request counts as failed
  bool checkBodies = true;     // false against the bare HTTP server, which stores nothing
  // Every account once, in order, instead of random ones for a time: the warm-up that brings a
  // long-running service's state (its account cache, the database's pages) to a fresh one.
  bool sweep = false;
};

struct PhaseResult {
  long long ok = 0;                   // 200 answers (reads: with the right body)
  long long errors = 0;               // other statuses, timeouts, broken connections
  long long mismatches = 0;           // reads whose body was not the account's last acknowledged write
  long long answeredConnections = 0;  // connections that got at least one answer
  double seconds = 0;                 // from the first request to the last answer
  LatencyHistogram latency;           // of the ok requests
  std::string firstProblem;           // the first error or mismatch, for the report

  // A run passes only when every request got its right answer.
  bool passed() const { return errors == 0 && mismatches == 0; }
  double perSecond() const { return seconds > 0 ? static_cast<double>(ok) / seconds : 0; }
};

// Runs one phase against the service at 127.0.0.1:`port`. Connections are made (and the
// accounts picked) before the clock starts.
PhaseResult runPhase(int port, AccountBook& book, const PhaseSpec& plan);

}  // namespace cloud::load
