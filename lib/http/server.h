// Server: serves HTTP/1.1 on any number of listeners with one handler.
//
// Each connection runs on a worker thread of its own, so handlers may block
// (wait for a person, stream events) without holding up other connections.
// Keep-alive and pipelining as HTTP/1.1 has them; a request body is read
// only as the handler reads it. Timeouts: read_header_timeout bounds reading
// a request's header, read_timeout the whole request, write_timeout the
// answer (a handler may move its own write deadline), idle_timeout the wait
// for the next request on a kept-alive connection; zero means no limit.
// Shutdown stops accepting, closes idle connections, lets running handlers
// finish until its deadline, then closes everything that is left.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/handler.h"
#include "lib/http/listener.h"

namespace http {

struct ServerOptions {
  Handler handler;
  std::chrono::milliseconds read_header_timeout{0};
  std::chrono::milliseconds read_timeout{0};
  std::chrono::milliseconds write_timeout{0};
  std::chrono::milliseconds idle_timeout{0};
  size_t max_header_bytes = 1 << 20;
  // Connections served at once; further ones wait in the listen queue.
  size_t max_connections = 10000;
  // Runs once per connection before its first request (may set info.value).
  std::function<void(ConnInfo& info)> conn_hook;
  // Receives the server's own error lines ("http: ...").
  std::function<void(std::string_view line)> log;
  // Called when serving a listener ends with an error other than its
  // closing (the listener's address and the error); serving it stops.
  std::function<void(std::string_view addr, const base::Error& err)> serve_error;
  // Parent of every request context.
  base::Context base_context;
};

class Server {
 public:
  explicit Server(ServerOptions opts);
  // Closes at once (as Close) and waits for the accept threads.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts accepting from l on a thread of its own. After Shutdown or Close
  // the listener is closed at once.
  void Serve(std::shared_ptr<Listener> l);
  // Graceful stop; Ok when every connection ended by the deadline, else an
  // error with code base::kTimeout after closing the rest.
  base::Status Shutdown(std::chrono::steady_clock::time_point deadline);
  // Stops at once: listeners and connections closed, request contexts ended.
  void Close();
  // Connections being served now.
  size_t open_connections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace http
