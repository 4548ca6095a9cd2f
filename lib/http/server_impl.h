// Internal state of Server, shared by the accept threads and the connection
// workers (which keep it alive after the Server object is gone).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lib/http/server.h"

namespace http {

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  struct Entry {
    Conn* conn = nullptr;
    bool idle = true;  // waiting for the next request
  };

  explicit Impl(ServerOptions o) : opts(std::move(o)), ctx(base::WithCancel(opts.base_context)) {}

  void Log(std::string_view line) const {
    if (opts.log) opts.log(line);
  }
  // Accepts from l until it closes.
  void AcceptLoop(std::shared_ptr<Listener> l);
  // Serves one connection to its end (server_conn.cc).
  static void ServeConn(std::shared_ptr<Impl> self, uint64_t id, std::unique_ptr<Conn> conn);
  // True while a connection is registered.
  bool Tracked(uint64_t id);
  // Forgets a connection (it ended or was taken over).
  void Untrack(uint64_t id);
  // Marks a connection idle or busy; false when it must end (stopping).
  bool SetIdle(uint64_t id, bool idle);
  bool stopping() {
    std::lock_guard lk(mu);
    return shutting_down;
  }

  ServerOptions opts;
  base::Context ctx;  // parent of every request context; ended by a forced close
  mutable std::mutex mu;
  std::condition_variable cv;
  bool shutting_down = false;
  std::vector<std::shared_ptr<Listener>> listeners;
  std::vector<std::thread> accept_threads;
  std::unordered_map<uint64_t, Entry> conns;
  uint64_t next_id = 0;
};

}  // namespace http
