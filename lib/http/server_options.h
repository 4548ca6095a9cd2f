// ServerOptions: what a Server is built with (its handler, timeouts, limits
// on connections and workers, and the hooks it calls), as server.h describes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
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
  // Connections open at once. A new one past the cap closes the oldest idle
  // connection; with none idle it waits in the listen queue.
  size_t max_connections = 1024;
  // Connections one peer (one peer_key) holds at once; 0 for no share of
  // its own (only max_connections). A peer's new connection past its share
  // closes that peer's oldest idle one, else its oldest one that has sent
  // no request yet, or is closed itself when all are busy. Either is logged
  // once a minute per peer, naming the peer by its key.
  size_t max_conns_per_peer = 0;
  // The peer a connection counts against; by default the host part of its
  // remote address.
  std::function<std::string(const ConnInfo& info)> peer_key;
  // Worker threads serving requests at most; ready connections past them wait
  // for a worker. Of these, one per slot at most polls or serves at once; one
  // whose handler runs past a few milliseconds leaves that count. A handler
  // that flushes its answer before it returns (an event stream, a long
  // download) leaves this count while it runs: streams are bounded by the
  // connection caps, not by workers.
  size_t max_workers = 128;
  // Workers kept when idle; more end after worker_idle_time without work.
  // One idle worker always stays to take the next request.
  size_t min_workers = 2;
  std::chrono::milliseconds worker_idle_time{5000};
  // The slots the connections are spread over, each with its own poll set
  // and one worker polling it at a time (the workers that poll or serve
  // short requests at most); 0 for one per two cores this process may run
  // on (rounded up), at least two. At most max_workers.
  size_t poll_slots = 0;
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
