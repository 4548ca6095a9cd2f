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
  // One slot per two cores this process may use (of an odd count the
  // extra one too), at least two, within max_workers. A loopback client
  // spends about as much of the machine on a request as the server does,
  // so at saturation half the cores serve; a slot beyond them has too few
  // connections to stay busy, and each time its poller sleeps between
  // requests the next one costs its sender a wake-up of that thread
  // (measured: one per core gave 0.8-0.9x nginx's rate on small answers,
  // half of them 1.1-1.2x; on 15 cores 8 slots served small answers and
  // 304s 3-7% faster than 7, large files alike).
  run_cap = std::min(opts.poll_slots > 0 ? opts.poll_slots : std::max<size_t>((UsableCores() + 1) / 2, 2),
                     opts.max_workers);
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
  for (auto& s : slots)
    for (int fd : {s->ep, s->timer_fd, s->kick_fd})
      if (fd >= 0) ::close(fd);
  for (int fd : {top, wake_fd})
    if (fd >= 0) ::close(fd);
}

void ServerImpl::AcceptLoop(std::shared_ptr<Listener> l) {
  std::vector<std::shared_ptr<ConnState>> graves_spare;
  for (;;) {
    FreeBuried(graves_spare);
    {
      // Past the cap a new connection closes the oldest idle one; with
      // none idle, new connections wait in the listen queue.
      std::unique_lock lk(mu);
      WaitForRoomLocked(lk);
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

void ServerImpl::WaitForRoomLocked(std::unique_lock<std::mutex>& lk) {
  auto room = [&] { return shutting_down || open < opts.max_connections || IdleCount() > 0; };
  if (room()) return;
  // Counted before looking at the slots' idle counts, which a worker raises
  // before looking at this: an idle one that parks now is seen or tells.
  accept_waiters.fetch_add(1);
  cv.wait(lk, room);
  accept_waiters.fetch_sub(1);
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
    std::unique_lock lk(mu);
    for (;;) {
      if (shutting_down || top < 0) {
        lk.unlock();
        close_evicted();
        return false;  // closes unread
      }
      // One peer holds at most its share: its oldest idle connection makes
      // room, else its oldest one that sent no request yet, else the new
      // one is refused.
      auto p = opts.max_conns_per_peer > 0 ? peers.find(c->peer) : peers.end();
      if (p != peers.end() && p->second.open >= opts.max_conns_per_peer) {
        auto e = EvictOldestIdleLocked(&p->second);
        if (!e) {
          e = EvictOldestFreshLocked(p->second);
          if (e) {
            LogShareLocked(c->peer, fmt::format("http: {} holds its share of {} connections; its oldest that sent "
                                                "no request are closed for its new ones",
                                                c->peer, opts.max_conns_per_peer));
          }
        }
        if (!e) {
          LogShareLocked(c->peer, fmt::format("http: {} holds {} busy connections; further ones are closed",
                                              c->peer, p->second.open.load()));
          lk.unlock();
          close_evicted();
          return false;
        }
        evicted.push_back(std::move(e));
      }
      if (open < opts.max_connections) break;
      // At the cap the oldest idle one makes room. With none (another
      // listener's connection took the last place since this one's accept
      // thread looked, or the idle one was woken meanwhile) this one waits,
      // taken but not served, until a place is free.
      if (auto e = EvictOldestIdleLocked(nullptr)) {
        evicted.push_back(std::move(e));
        break;
      }
      WaitForRoomLocked(lk);
    }
    c->id = next_id++;
    c->info->id = c->id;
    // A slot whose poller waits for work serves it at once; else the next
    // one in turn. A slot given a connection no longer counts as waiting,
    // so that connections coming together go to different slots.
    size_t pick = next_slot;
    for (size_t i = 0; i < slots.size(); ++i) {
      const size_t k = (next_slot + i) % slots.size();
      if (slots[k]->waiting.load(std::memory_order_relaxed) && slots[k]->waiting.exchange(false)) {
        pick = k;
        break;
      }
    }
    Slot& s = *slots[pick];
    next_slot = (pick + 1) % slots.size();
    c->slot = &s;
    if (WantWorkerLocked() && !SpawnWorkerLocked() && workers.empty()) {
      // No thread can serve it: drop this one, keep accepting.
      Log(fmt::format("http: no worker for the connection from {}; closed", c->info->remote_addr));
      close_evicted();
      return false;
    }
    reaped = ReapLocked();
    Peer& pe = peers[c->peer];
    if (!pe.idle) {
      pe.idle = std::make_unique<PeerIdleList[]>(slots.size());
      pe.fresh = std::make_unique<FreshList[]>(slots.size());
    }
    ++pe.open;
    ++open;
    c->peer_entry = &pe;
  }
  // Entered in its slot without the server's lock: the accept thread
  // holds up no worker closing a connection meanwhile.
  Slot& s = *c->slot;
  {
    std::lock_guard sl(s.mu);
    s.conns.emplace(c->id, c);
    c->peer_entry->fresh[s.index].push_back(*c);
  }
  // Bytes already read past a taken-over request make it ready at once.
  // Nothing closes it before its deadline is set (it is not idle, and
  // Shutdown closes parked connections only once the accept threads ended).
  Add(*c, EPOLLIN | EPOLLRDHUP | (c->conn->pending().empty() ? 0u : uint32_t{EPOLLOUT}));
  auto first = opts.read_header_timeout.count() > 0 ? opts.read_header_timeout : opts.read_timeout;
  if (first.count() > 0) {
    std::lock_guard sl(s.mu);
    // Unless its poller took it meanwhile (and parked it with a deadline of
    // its own).
    if (c->state == State::kParked && c->served == 0 && c->deadline == Clock::time_point{} && s.conns.count(c->id)) {
      c->deadline = Clock::now() + first;
      EnterDeadlineLocked(*c);
      ArmTimerLocked(s);
    }
  }
  close_evicted();
  for (auto& t : reaped) t.join();
  return true;
}

}  // namespace http
