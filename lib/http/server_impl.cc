// The server's accept threads and the set-up of its connection poller.
#include "lib/http/server_impl.h"

#include <sched.h>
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

namespace {

// The cores this process may run on (its affinity mask), at least one.
size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

ServerImpl::ServerImpl(ServerOptions o) : opts(std::move(o)), ctx(base::WithCancel(opts.base_context)) {
  if (opts.max_workers == 0) opts.max_workers = 1;
  if (opts.min_workers > opts.max_workers) opts.min_workers = opts.max_workers;
  if (opts.max_connections == 0) opts.max_connections = 1;
  // One slot per core this process may use, at least two, within max_workers.
  run_cap = std::min(opts.poll_slots > 0 ? opts.poll_slots : std::max<size_t>(UsableCores(), 2), opts.max_workers);
  top = epoll_create1(EPOLL_CLOEXEC);
  wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  bool ok = top >= 0 && wake_fd >= 0;
  epoll_event ev{};
  if (ok) {
    ev.events = EPOLLIN;  // level-triggered and never read: wakes every worker
    ev.data.u64 = kWakeId;
    ok = epoll_ctl(top, EPOLL_CTL_ADD, wake_fd, &ev) == 0;
  }
  for (size_t i = 0; ok && i < run_cap; ++i) {
    auto s = std::make_unique<Slot>();
    s->index = i;
    s->ep = epoll_create1(EPOLL_CLOEXEC);
    s->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    s->kick_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Slot& sr = *s;
    slots.push_back(std::move(s));
    if (sr.ep < 0 || sr.timer_fd < 0 || sr.kick_fd < 0) {
      ok = false;
      break;
    }
    // Level-triggered: the wake is never read, the timer and the kick are
    // read by the poller that sees them.
    for (auto [fd, id] : {std::pair{wake_fd, kWakeId}, {sr.timer_fd, kTimerId}, {sr.kick_fd, kKickId}}) {
      ev.events = EPOLLIN;
      ev.data.u64 = id;
      ok = ok && epoll_ctl(sr.ep, EPOLL_CTL_ADD, fd, &ev) == 0;
    }
    // Every slot starts without a poller: the first worker waiting in `top`
    // takes it at its first event.
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = kSlotBase + i;
    ok = ok && epoll_ctl(top, EPOLL_CTL_ADD, sr.ep, &ev) == 0;
  }
  if (!ok) {
    Log(fmt::format("http: cannot set up the connection poller: {}", std::strerror(errno)));
    if (top >= 0) ::close(top);
    top = -1;
    return;
  }
  unowned = slots.size();
}

ServerImpl::~ServerImpl() {
  for (auto& pl : polled)
    for (int fd : {pl->ep, pl->kick})
      if (fd >= 0) ::close(fd);
  for (auto& s : slots)
    for (int fd : {s->ep, s->timer_fd, s->kick_fd})
      if (fd >= 0) ::close(fd);
  for (int fd : {top, wake_fd})
    if (fd >= 0) ::close(fd);
}

void ServerImpl::AcceptLoop(std::shared_ptr<Listener> l) {
  while (AcceptOne(*l)) {
  }
}

bool ServerImpl::AcceptOne(Listener& l) {
  {
    // Past the cap a new connection closes the oldest idle one; with
    // none idle, new connections wait in the listen queue.
    std::unique_lock lk(mu);
    auto room = [&] { return shutting_down || open < opts.max_connections || IdleCount() > 0; };
    if (!room()) {
      // Counted before looking at the slots' idle counts, which a worker
      // raises before looking at this: an idle one that parks now is seen
      // or tells.
      accept_waiters.fetch_add(1);
      cv.wait(lk, room);
      accept_waiters.fetch_sub(1);
    }
    if (shutting_down) return false;
  }
  auto c = l.Accept();
  if (!c) {
    // Passing shortages are retried by the listener; what reaches here ends it.
    if (c.error().Is(base::kClosed)) return false;
    if (opts.serve_error) {
      opts.serve_error(l.Addr(), c.error());
    } else {
      Log(fmt::format("http: accept on {}: {}", l.Addr(), c.error().message()));
    }
    return false;
  }
  Adopt(std::move(*c));
  return true;
}

bool ServerImpl::ServePolledLocked(const std::shared_ptr<Listener>& l) {
  if (top < 0 || l->PollFd() < 0) return false;
  auto pl = std::make_unique<PolledListener>();
  pl->l = l;
  pl->ep = epoll_create1(EPOLL_CLOEXEC);
  pl->kick = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenKickId;
  if (pl->ep < 0 || pl->kick < 0 || epoll_ctl(pl->ep, EPOLL_CTL_ADD, pl->kick, &ev) != 0) {
    for (int fd : {pl->ep, pl->kick})
      if (fd >= 0) ::close(fd);
    return false;
  }
  PolledListener& ref = *pl;
  polled.push_back(std::move(pl));
  // A worker waits for the slots' first events; without one the accept
  // thread takes the connections (and adopting them starts workers).
  if (WantWorkerLocked()) SpawnWorkerLocked();
  if (workers.empty()) {
    ref.handed = true;
  } else {
    ArmLocked(ref, true);
  }
  accept_threads.emplace_back([this, &ref] { PolledAcceptLoop(ref); });
  return true;
}

void ServerImpl::ArmLocked(PolledListener& pl, bool on) {
  if (pl.armed == on) return;
  pl.armed = on;
  const int fd = pl.l->PollFd();
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLEXCLUSIVE;
  ev.data.u64 = kListenBit | reinterpret_cast<uintptr_t>(&pl);
  for (auto& s : slots) epoll_ctl(s->ep, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &ev);
  // Entered after the slots' sets: a wake-up reaches it only when no
  // poller waits.
  ev.data.u64 = kListenFdId;
  epoll_ctl(pl.ep, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &ev);
}

void ServerImpl::HandLocked(PolledListener& pl) {
  ArmLocked(pl, false);
  if (pl.handed) return;
  pl.handed = true;
  uint64_t one = 1;
  (void)!::write(pl.kick, &one, sizeof one);
}

void ServerImpl::PolledAcceptLoop(PolledListener& pl) {
  for (;;) {
    bool handed;
    {
      std::lock_guard lk(mu);
      if (shutting_down) {
        ArmLocked(pl, false);
        return;
      }
      handed = pl.handed;
    }
    if (handed) {
      const bool more = AcceptOne(*pl.l);
      std::lock_guard lk(mu);
      if (!more || shutting_down) {
        ArmLocked(pl, false);
        return;
      }
      // With no worker yet no poller would take them: it stays handed.
      if (!workers.empty()) {
        pl.handed = false;
        ArmLocked(pl, true);
      }
      continue;
    }
    epoll_event ev{};
    int n = epoll_wait(pl.ep, &ev, 1, -1);
    if (n < 0 && errno != EINTR) Log(fmt::format("http: waiting for connections: {}", std::strerror(errno)));
    if (n <= 0) continue;
    if (ev.data.u64 == kListenKickId) {
      uint64_t v;
      (void)!::read(pl.kick, &v, sizeof v);
      continue;
    }
    TakeFromListener(nullptr, pl);
  }
}

bool ServerImpl::ReservePlace() {
  size_t was = open.load();
  while (was < opts.max_connections && !open.compare_exchange_weak(was, was + 1)) {
  }
  return was < opts.max_connections;
}

bool ServerImpl::TakeFromListener(Slot* s, PolledListener& pl) {
  if (stopping()) {
    std::lock_guard lk(mu);
    ArmLocked(pl, false);
    return false;
  }
  // Its place under the cap is counted before it is taken, without mu:
  // threads taking connections at once never pass the cap together. At the
  // cap (an idle one to close for it, or none) it is taken under mu.
  base::Result<std::unique_ptr<Conn>> got(nullptr);
  bool room = ReservePlace();
  if (room) {
    got = pl.l->AcceptNow();
  } else {
    std::lock_guard lk(mu);
    if (!pl.armed) return false;
    room = ReservePlace();
    if (!room && IdleCount() > 0) {
      open.fetch_add(1);
      room = true;
    }
    if (room) got = pl.l->AcceptNow();
  }
  if (got && *got) return Adopt(std::move(*got), s, /*reserved=*/true);
  if (room && got) {
    // Another thread took it.
    if (open.fetch_sub(1) >= opts.max_connections || accept_waiters.load() > 0) {
      std::lock_guard lk(mu);
      cv.notify_all();
    }
    return false;
  }
  // No room, or an error: the accept thread waits for room or reports.
  std::lock_guard lk(mu);
  if (room) {
    open.fetch_sub(1);
    cv.notify_all();
  }
  HandLocked(pl);
  return false;
}

bool ServerImpl::Adopt(std::unique_ptr<Conn> conn, Slot* in, bool reserved) {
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
    std::unique_lock lk(mu);
    // A connection refused here is closed unread; its place counted in
    // `open` goes back (an accept thread waiting for room is told).
    auto refuse = [&] {
      if (reserved) {
        open.fetch_sub(1);
        cv.notify_all();
      }
      lk.unlock();
      close_evicted();
      return false;
    };
    // Counted in `open` before anything else, as the pollers count theirs
    // (without mu): a place under the cap, or one past it while an idle
    // connection is there to close for it. When pollers filled the cap
    // while this one was taken, it waits for room here as it would have in
    // the listen queue.
    while (!reserved && !shutting_down) {
      if (ReservePlace()) {
        reserved = true;
      } else if (IdleCount() > 0) {
        open.fetch_add(1);
        reserved = true;
      } else {
        accept_waiters.fetch_add(1);
        cv.wait(lk, [&] { return shutting_down || open < opts.max_connections || IdleCount() > 0; });
        accept_waiters.fetch_sub(1);
      }
    }
    if (shutting_down || top < 0) return refuse();
    // One peer holds at most its share: its oldest idle connection makes
    // room, else the new one is refused.
    auto p = opts.max_conns_per_peer > 0 ? peers.find(c->peer) : peers.end();
    if (p != peers.end() && p->second.open >= opts.max_conns_per_peer) {
      auto e = EvictOldestIdleLocked(&p->second);
      if (!e) {
        if (!peer_refusal_logged) {
          Log(fmt::format("http: {} holds {} busy connections; further ones are closed", c->peer, p->second.open.load()));
          peer_refusal_logged = true;
        }
        return refuse();
      }
      evicted.push_back(std::move(e));
    }
    // Past the cap (this one counted already) the oldest idle one makes
    // room.
    if (open > opts.max_connections) {
      if (auto e = EvictOldestIdleLocked(nullptr)) evicted.push_back(std::move(e));
    }
    c->id = next_id++;
    c->info->id = c->id;
    // The slot holding the fewest connections, or the poller's own while
    // it holds not many more (within a quarter of the slots' share): a
    // connection stays on the thread that took it, and those that come while
    // one poller is the only one waiting still spread over the slots.
    Slot* s = slots.front().get();
    for (auto& sp : slots)
      if (sp->count.load(std::memory_order_relaxed) < s->count.load(std::memory_order_relaxed)) s = sp.get();
    if (in != nullptr && in->count.load(std::memory_order_relaxed) <=
                             s->count.load(std::memory_order_relaxed) + open / slots.size() / 4)
      s = in;
    c->slot = s;
    if (WantWorkerLocked() && !SpawnWorkerLocked() && workers.empty()) {
      // No thread can serve it: drop this one, keep accepting.
      Log(fmt::format("http: no worker for the connection from {}; closed", c->info->remote_addr));
      return refuse();
    }
    reaped = ReapLocked();
    Peer& pe = peers[c->peer];
    if (!pe.idle) pe.idle = std::make_unique<PeerIdleList[]>(slots.size());
    ++pe.open;
    c->peer_entry = &pe;
  }
  // Entered in its slot without the server's lock: the accept thread
  // holds up no worker closing a connection meanwhile. Entered, added to
  // the set and given its deadline in one hold of the slot's lock: Shutdown,
  // which may run beside a poller adopting, closes it whole or not at all.
  Slot& s = *c->slot;
  {
    std::lock_guard sl(s.mu);
    s.conns.emplace(c->id, c);
    s.count.fetch_add(1, std::memory_order_relaxed);
    // Bytes already read past a taken-over request make it ready at once.
    Add(*c, EPOLLIN | EPOLLRDHUP | (c->conn->pending().empty() ? 0u : uint32_t{EPOLLOUT}));
    // Its poller takes it only after this lock is let go.
    auto first = opts.read_header_timeout.count() > 0 ? opts.read_header_timeout : opts.read_timeout;
    if (first.count() > 0) {
      c->deadline = Clock::now() + first;
      s.deadlines.emplace(c->deadline, c->id);
      ArmTimerLocked(s);
    }
  }
  close_evicted();
  for (auto& t : reaped) t.join();
  return true;
}

}  // namespace http
