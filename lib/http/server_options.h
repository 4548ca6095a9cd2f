// ServerOptions: what a Server is built with (its handler, timeouts, limits
// on connections and workers, and the hooks it calls), as server.h describes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/handler.h"
#include "lib/http/request.h"

namespace http {

struct ServerOptions {
  Handler handler;
  std::chrono::milliseconds read_header_timeout{0};
  std::chrono::milliseconds read_timeout{0};
  std::chrono::milliseconds write_timeout{0};
  std::chrono::milliseconds idle_timeout{0};
  size_t max_header_bytes = 1 << 20;
  // Connections open at once; further ones wait in the listen queue.
  size_t max_connections = 1024;
  // Worker threads, and so requests in progress, at most; ready connections
  // past them wait for a worker.
  size_t max_workers = 128;
  // Workers kept when idle; more end after worker_idle_time without work.
  size_t min_workers = 2;
  std::chrono::milliseconds worker_idle_time{5000};
  // Tests: asked before each worker thread starts; true makes that start
  // fail as a system out of threads would.
  std::function<bool()> fail_thread_start;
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

}  // namespace http
