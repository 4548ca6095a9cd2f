// The server's accept threads and the set-up of its connection poller.
#include "lib/http/server_impl.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace http {

ServerImpl::ServerImpl(ServerOptions o) : opts(std::move(o)), ctx(base::WithCancel(opts.base_context)) {
  if (opts.max_workers == 0) opts.max_workers = 1;
  if (opts.min_workers > opts.max_workers) opts.min_workers = opts.max_workers;
  if (opts.max_connections == 0) opts.max_connections = 1;
  ep = epoll_create1(EPOLL_CLOEXEC);
  wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (ep < 0 || wake_fd < 0 || timer_fd < 0) {
    Log(fmt::format("http: cannot set up the connection poller: {}", std::strerror(errno)));
    return;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;  // level-triggered and never read: wakes every worker
  ev.data.u64 = kWakeId;
  epoll_ctl(ep, EPOLL_CTL_ADD, wake_fd, &ev);
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.u64 = kTimerId;
  epoll_ctl(ep, EPOLL_CTL_ADD, timer_fd, &ev);
}

ServerImpl::~ServerImpl() {
  for (int fd : {ep, wake_fd, timer_fd})
    if (fd >= 0) ::close(fd);
}

void ServerImpl::AcceptLoop(std::shared_ptr<Listener> l) {
  for (;;) {
    {
      // Past the cap, new connections wait in the listen queue.
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return shutting_down || conns.size() < opts.max_connections; });
      if (shutting_down) return;
    }
    auto c = l->Accept();
    if (!c) {
      // Passing shortages are retried by the listener; what reaches here ends it.
      if (c.error().Is(base::kClosed)) return;
      if (opts.serve_error) {
        opts.serve_error(l->Addr(), c.error());
      } else {
        Log(fmt::format("http: accept on {}: {}", l->Addr(), c.error().message()));
      }
      return;
    }
    Adopt(std::move(*c));
  }
}

bool ServerImpl::Adopt(std::unique_ptr<Conn> conn) {
  auto c = std::make_shared<ConnState>();
  c->conn = std::move(conn);
  c->info = std::make_shared<ConnInfo>();
  c->info->local_addr = c->conn->local_addr();
  c->info->remote_addr = c->conn->remote_addr();
  c->info->tunnelled = c->conn->tunnelled();
  std::vector<std::thread> reaped;
  {
    std::lock_guard lk(mu);
    if (shutting_down || ep < 0) return false;  // closes unread
    c->id = next_id++;
    c->info->id = c->id;
    if (waiting == 0 && workers.size() < opts.max_workers && !SpawnWorkerLocked() && workers.empty()) {
      // No thread can serve it: drop this one, keep accepting.
      Log(fmt::format("http: no worker for the connection from {}; closed", c->info->remote_addr));
      return false;
    }
    reaped = ReapLocked();
    auto first = opts.read_header_timeout.count() > 0 ? opts.read_header_timeout : opts.read_timeout;
    if (first.count() > 0) {
      c->deadline = Clock::now() + first;
      deadlines.emplace(c->deadline, c->id);
      ArmTimerLocked();
    }
    conns.emplace(c->id, c);
    // Bytes already read past a taken-over request make it ready at once.
    ArmLocked(*c, EPOLLIN | EPOLLRDHUP | (c->conn->pending().empty() ? 0u : uint32_t{EPOLLOUT}));
  }
  for (auto& t : reaped) t.join();
  return true;
}

}  // namespace http
