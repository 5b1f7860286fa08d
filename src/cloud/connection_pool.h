#pragma once
// A fixed set of database connections shared by the request threads: a request leases one for
// the length of a call and hands it back. Closing refuses new leases and waits until every
// connection is back, so a store can tear its connections down with no read still on one.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace cloud {

template <class Connection>
class ConnectionPool {
 public:
  // Leases a connection for a scope; empty (false) once the pool is closed.
  class Lease {
   public:
    explicit Lease(ConnectionPool& pool) : pool_(pool), connection_(pool.acquire()) {}
    ~Lease() {
      if (connection_ != nullptr) {
        pool_.release(connection_);
      }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    explicit operator bool() const { return connection_ != nullptr; }
    Connection* get() const { return connection_; }
    Connection* operator->() const { return connection_; }

   private:
    ConnectionPool& pool_;
    Connection* connection_;
  };

  // Adds a connection before the pool is used. The pool does not own it.
  void add(Connection* connection) {
    std::lock_guard lock(mutex_);
    all_.push_back(connection);
    idle_.push_back(connection);
  }

  // Every connection ever added, for teardown once closed.
  const std::vector<Connection*>& all() const { return all_; }

  // Refuses new leases and returns once every leased connection has come back.
  void closeAndWait() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    returned_.wait(lock, [&] { return idle_.size() == all_.size(); });
  }

 private:
  Connection* acquire() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return closed_ || !idle_.empty(); });
    if (closed_) {
      return nullptr;
    }
    Connection* connection = idle_.back();
    idle_.pop_back();
    return connection;
  }

  void release(Connection* connection) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(connection);
    }
    returned_.notify_all();
  }

  std::vector<Connection*> all_;
  std::vector<Connection*> idle_;
  std::mutex mutex_;
  std::condition_variable returned_;
  bool closed_ = false;
};

}  // namespace cloud
