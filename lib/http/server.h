// Server: serves HTTP/1.1 on any number of listeners with one handler.
//
// A connection that waits for its next request holds no thread: it sits in
// one epoll set, and the worker that sees bytes arrive serves it on its own
// thread (a request header that comes in pieces goes back to the set between
// them). Workers come from a pool that grows up to max_workers and shrinks to
// min_workers when idle, always keeping one that waits for the next request.
// At most one worker per two cores polls or serves at once (server_impl.cc
// says why), so that short requests do not take turns on the cores; a handler
// may still block (wait for a person) without holding up other connections: a
// handler that runs past a few milliseconds no longer counts among them, and
// another worker polls meanwhile. A handler that flushes its answer before it
// returns (an event stream) no longer counts against max_workers: any number
// of streams within the connection caps leave short requests answered, and a
// stream's peer that hangs up ends its request context at once. When every
// worker is busy, ready connections wait for one. Past max_connections a new
// connection closes the oldest idle kept-alive one (with none idle it waits in
// the listen queue); past a peer's share (max_conns_per_peer) that peer's
// oldest idle one closes, else its oldest one that has sent no request yet, or
// the new one when all are busy. Keep-alive and pipelining as HTTP/1.1 has
// them; a request body is read only as the handler reads it. A request that
// cannot be parsed gets 431 or 400 (or its connection closes) and one log
// line.
// Timeouts: read_header_timeout bounds reading a request's header,
// read_timeout the whole request, write_timeout the answer (a handler may
// move its own write deadline), idle_timeout the wait for the next request on
// a kept-alive connection; zero means no limit.
// Shutdown stops accepting, closes idle connections and ends streams at
// once, lets running handlers finish until its deadline, then cancels the
// rest and waits until they returned; every thread of the server is joined.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "lib/base/error.h"
#include "lib/http/listener.h"
#include "lib/http/server_options.h"

namespace http {

// The connection poller, worker pool and accept threads (server_impl.h).
struct ServerImpl;

class Server {
 public:
  explicit Server(ServerOptions opts);
  // Stops at once (as Close).
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts accepting from l on a thread of its own. After Shutdown or Close
  // the listener is closed at once.
  void Serve(std::shared_ptr<Listener> l);
  // Graceful stop: stops accepting, closes idle connections and ends the
  // request contexts of streams at once, and lets running handlers finish
  // until the deadline; then ends their request contexts and
  // connections and waits until they returned. Ok when nothing had to be
  // cut, else an error with code base::kTimeout that says how many requests
  // were. Every thread of the server has ended when it returns.
  // REQUIRES: not called from one of this server's handlers.
  base::Status Shutdown(std::chrono::steady_clock::time_point deadline);
  // Stops at once (Shutdown with a deadline already passed).
  void Close();
  // Connections open now (idle ones included).
  size_t open_connections() const;
  // Kept-alive connections waiting for their next request now.
  size_t idle_connections() const;
  // Worker threads running now.
  size_t worker_threads() const;

 private:
  std::shared_ptr<ServerImpl> impl_;
};

}  // namespace http
