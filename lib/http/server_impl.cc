// The server's accept threads and the set-up of its connection poller.
#include "lib/http/server_impl.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace http {

std::string PeerHost(std::string_view remote_addr) {
  // "[::1]:5000" -> "::1"; "127.0.0.1:5000" -> "127.0.0.1"; anything else as it is.
  if (remote_addr.starts_with('[')) {
    size_t end = remote_addr.find(']');
    if (end != std::string_view::npos) return std::string(remote_addr.substr(1, end - 1));
  }
  size_t colon = remote_addr.rfind(':');
  if (colon != std::string_view::npos && remote_addr.find(':') == colon) return std::string(remote_addr.substr(0, colon));
  return std::string(remote_addr);
}

ServerImpl::ServerImpl(ServerOptions o) : opts(std::move(o)), ctx(base::WithCancel(opts.base_context)) {
  if (opts.max_workers == 0) opts.max_workers = 1;
  if (opts.min_workers > opts.max_workers) opts.min_workers = opts.max_workers;
  if (opts.max_connections == 0) opts.max_connections = 1;
  run_cap = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, opts.max_workers);
  run_cap = std::max(run_cap, opts.min_workers);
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
      // Past the cap a new connection closes the oldest idle one; with
      // none idle, new connections wait in the listen queue.
      LockBriefly();
      std::unique_lock lk(mu, std::adopt_lock);
      cv.wait(lk, [&] { return shutting_down || conns.size() < opts.max_connections || !idle.empty(); });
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
  c->peer = opts.peer_key ? opts.peer_key(*c->info) : PeerHost(c->info->remote_addr);
  std::vector<std::thread> reaped;
  std::vector<std::shared_ptr<ConnState>> evicted;
  auto close_evicted = [&] {
    for (auto& e : evicted) e->conn->Close();
  };
  {
    LockBriefly();
    std::lock_guard lk(mu, std::adopt_lock);
    if (shutting_down || ep < 0) return false;  // closes unread
    // One peer holds at most its share: its oldest idle connection makes
    // room, else the new one is refused.
    auto p = opts.max_conns_per_peer > 0 ? peers.find(c->peer) : peers.end();
    if (p != peers.end() && p->second.open >= opts.max_conns_per_peer) {
      auto e = EvictOldestIdleLocked(&p->second);
      if (!e) {
        if (!peer_refusal_logged) {
          Log(fmt::format("http: {} holds {} busy connections; further ones are closed", c->peer, p->second.open));
          peer_refusal_logged = true;
        }
        return false;
      }
      evicted.push_back(std::move(e));
    }
    if (conns.size() >= opts.max_connections) {
      if (auto e = EvictOldestIdleLocked(nullptr)) evicted.push_back(std::move(e));
    }
    c->id = next_id++;
    c->info->id = c->id;
    if (WantWorkerLocked() && !SpawnWorkerLocked() && workers.empty()) {
      // No thread can serve it: drop this one, keep accepting.
      Log(fmt::format("http: no worker for the connection from {}; closed", c->info->remote_addr));
      for (auto& e : evicted) e->conn->Close();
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
    c->peer_entry = &peers[c->peer];
    ++c->peer_entry->open;
    // Bytes already read past a taken-over request make it ready at once.
    AddLocked(*c, EPOLLIN | EPOLLRDHUP | (c->conn->pending().empty() ? 0u : uint32_t{EPOLLOUT}));
  }
  close_evicted();
  for (auto& t : reaped) t.join();
  return true;
}

}  // namespace http
