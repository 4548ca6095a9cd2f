// The server's worker pool: the slots' pollers, the workers waiting for a
// slot, and the monitor that releases turns running past a tick.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "lib/http/server_impl.h"

namespace http {
namespace {

// How often parked connections' deadlines are looked at while any is set.
constexpr auto kSweepTick = std::chrono::milliseconds(50);
constexpr uint32_t kHangUp = EPOLLRDHUP | EPOLLHUP | EPOLLERR;

int IdleWaitMs(std::chrono::milliseconds idle_life) {
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(idle_life.count(), 1), 1 << 30));
}

}  // namespace

bool ServerImpl::SpawnWorkerLocked() {
  if (workers_stop) return false;
  if (opts.fail_thread_start && opts.fail_thread_start()) {
    Log("http: cannot start a worker thread: Resource temporarily unavailable (injected)");
    return false;
  }
  uint64_t wid = ++next_worker;
  try {
    workers[wid].thread = std::thread([this, wid] { WorkerLoop(wid); });
  } catch (const std::system_error& e) {
    workers.erase(wid);
    Log(fmt::format("http: cannot start a worker thread: {}", e.what()));
    return false;
  }
  // It starts waiting in `top`: counted there from now on, so that no
  // second one is started for the same slot meanwhile.
  ++top_waiters;
  return true;
}

void ServerImpl::GiveUpSlotLocked(Slot& s, bool kick) {
  s.poller = 0;
  ++unowned;
  if (kick) {
    // Its ready queue waits for the next poller, with no event to tell of it.
    uint64_t one = 1;
    (void)!::write(s.kick_fd, &one, sizeof one);
  }
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLONESHOT;
  ev.data.u64 = kSlotBase + s.index;
  epoll_ctl(top, EPOLL_CTL_MOD, s.ep, &ev);
  if (WantWorkerLocked()) SpawnWorkerLocked();
}

void ServerImpl::StartMonitorLocked() {
  if (monitor_running || workers_stop) return;
  // The one that ended last is joined with the workers that ended.
  if (monitor.joinable()) ended_workers.push_back(std::move(monitor));
  monitor_running = true;
  try {
    monitor = std::thread([this] { MonitorLoop(); });
  } catch (const std::system_error& e) {
    // Without it a handler that blocks keeps its slot; the other slots
    // still serve.
    monitor_running = false;
    Log(fmt::format("http: cannot start the worker monitor: {}", e.what()));
  }
}

void ServerImpl::PokeMonitor() {
  std::lock_guard lk(mu);
  if (monitor_running) {
    monitor_cv.notify_one();
  } else {
    StartMonitorLocked();
  }
}

bool ServerImpl::AnyTurnLocked() const {
  for (const auto& [wid, w] : workers)
    if (!w.streaming && !w.released && w.serving.load() != 0) return true;
  return false;
}

void ServerImpl::MonitorLoop() {
  std::unique_lock lk(mu);
  const auto idle_life = std::max(opts.worker_idle_time, std::chrono::milliseconds(1));
  monitor_asleep.store(false);
  while (!workers_stop) {
    // Set before looking at the turns, which their workers set before
    // looking at this: a turn that starts now is seen or wakes it.
    monitor_asleep.store(true);
    if (!AnyTurnLocked()) {
      // Nothing to look after but streams: it waits for a turn without a
      // tick, and ends as an idle worker would.
      bool woken = monitor_cv.wait_for(lk, idle_life, [&] { return workers_stop || AnyTurnLocked(); });
      if (!woken) break;
      continue;
    }
    monitor_asleep.store(false);
    monitor_cv.wait_for(lk, kMonitorTick);
    if (workers_stop) break;
    for (auto& [wid, w] : workers) {
      uint64_t turn = w.serving.load();
      if (turn == 0 || w.released || w.streaming || w.slot == nullptr) continue;
      if (w.seen != turn) {
        w.seen = turn;
        continue;
      }
      // Blocked or busy for a tick at least: it no longer counts as
      // running, and another worker polls its slot meanwhile.
      Slot& s = *w.slot;
      std::lock_guard sl(s.mu);
      if (s.poller != wid || w.serving.load() != turn) continue;
      w.released = true;
      ++released;
      GiveUpSlotLocked(s, !s.ready.empty());
    }
  }
  monitor_running = false;
  monitor_asleep.store(true);
}

std::vector<std::thread> ServerImpl::ReapLocked() { return std::exchange(ended_workers, {}); }

void ServerImpl::WorkerLoop(uint64_t wid) {
  BlockPipeSignalOnThisThread();
  Worker* me = nullptr;
  {
    std::lock_guard lk(mu);
    me = &workers.at(wid);
  }
  const base::Context turns = base::WithCancel(ctx);
  for (;;) {
    Slot* s = WaitForSlot(wid, *me);
    if (s == nullptr) return;
    Polled p = PollSlot(wid, *me, *s, turns);
    if (p == Polled::kStop) return;
    if (p == Polled::kIdle) continue;  // counted in `top` already
    // Its slot went to another worker while it served a stream or a long
    // turn: it waits for a slot again, or ends when enough others do.
    std::vector<std::thread> reaped;
    {
      std::lock_guard lk(mu);
      if (workers_stop) return;  // Shutdown holds this thread and joins it
      if (me->released) {
        me->released = false;
        --released;
      }
      bool surplus = RequestWorkersLocked() > opts.max_workers ||
                     (top_waiters >= std::max<size_t>(unowned, 1) && RequestWorkersLocked() > opts.min_workers);
      if (surplus) {
        auto it = workers.find(wid);
        ended_workers.push_back(std::move(it->second.thread));
        workers.erase(it);
        cv.notify_all();
        return;
      }
      ++top_waiters;
      reaped = ReapLocked();
    }
    for (auto& t : reaped) t.join();
  }
}

ServerImpl::Slot* ServerImpl::WaitForSlot(uint64_t wid, Worker& me) {
  const auto idle_life = std::max(opts.worker_idle_time, std::chrono::milliseconds(1));
  const int wait_ms = IdleWaitMs(idle_life);
  for (;;) {
    epoll_event ev{};
    int n = epoll_wait(top, &ev, 1, wait_ms);
    if (n < 0 && errno != EINTR) Log(fmt::format("http: waiting for connections: {}", std::strerror(errno)));
    std::lock_guard lk(mu);
    if (workers_stop) {
      --top_waiters;
      return nullptr;
    }
    if (n <= 0 || ev.data.u64 < kSlotBase) {
      // An idle worker ends only while another one waits for the slots
      // without a poller (or none lacks one), and the pool keeps its floor.
      if (n == 0 && RequestWorkersLocked() > opts.min_workers && (top_waiters > 1 || unowned == 0)) {
        --top_waiters;
        auto it = workers.find(wid);
        ended_workers.push_back(std::move(it->second.thread));
        workers.erase(it);
        cv.notify_all();
        return nullptr;
      }
      continue;
    }
    Slot& s = *slots[ev.data.u64 - kSlotBase];
    {
      std::lock_guard sl(s.mu);
      if (s.poller != 0) continue;  // its entry fires once per giving up
      s.poller = wid;
      me.slot = &s;
    }
    --unowned;
    --top_waiters;
    // Someone must stay in `top` while a slot lacks a poller.
    if (WantWorkerLocked()) SpawnWorkerLocked();
    return &s;
  }
}

ServerImpl::Polled ServerImpl::PollSlot(uint64_t wid, Worker& me, Slot& s, const base::Context& turns) {
  const auto idle_life = std::max(opts.worker_idle_time, std::chrono::milliseconds(1));
  const int wait_ms = IdleWaitMs(idle_life);
  std::vector<base::Context> hung_up;
  WaitHookArg hook_arg;
  hook_arg.server = this;
  hook_arg.wid = wid;
  hook_arg.worker = &me;
  uint64_t turn = 0;
  epoll_event evs[kBatch];
  for (;;) {
    std::shared_ptr<ConnState> c;
    {
      std::lock_guard sl(s.mu);
      if (s.poller != wid) return Polled::kLost;
      if (!s.ready.empty()) {
        c = std::move(s.ready.front());
        s.ready.pop_front();
      }
    }
    if (!c) {
      s.waiting.store(true, std::memory_order_relaxed);
      int n = epoll_wait(s.ep, evs, kBatch, wait_ms);
      s.waiting.store(false, std::memory_order_relaxed);
      if (n < 0) {
        if (errno != EINTR) Log(fmt::format("http: waiting for connections: {}", std::strerror(errno)));
        continue;
      }
      if (n == 0) {
        // Idle for a while: the slot goes to `top` while the pool is above
        // its floor, where the workers left take it when it has work.
        std::lock_guard lk(mu);
        if (workers_stop) return Polled::kStop;
        std::lock_guard sl(s.mu);
        if (RequestWorkersLocked() > opts.min_workers && s.poller == wid && s.ready.empty()) {
          // It ends at once when another worker waits there already.
          const bool end = top_waiters > 0;
          if (!end) ++top_waiters;
          GiveUpSlotLocked(s, false);
          if (!end) return Polled::kIdle;
          auto it = workers.find(wid);
          ended_workers.push_back(std::move(it->second.thread));
          workers.erase(it);
          cv.notify_all();
          return Polled::kStop;
        }
        continue;
      }
      bool sweep = false, stop = false;
      {
        std::lock_guard sl(s.mu);
        for (int i = 0; i < n; ++i) {
          const epoll_event& ev = evs[i];
          if (ev.data.u64 == kWakeId) {
            stop = true;
            continue;
          }
          if (ev.data.u64 == kTimerId) {
            sweep = true;
            continue;
          }
          if (ev.data.u64 == kKickId) {
            uint64_t v;
            (void)!::read(s.kick_fd, &v, sizeof v);
            continue;
          }
          auto it = s.conns.find(ev.data.u64);
          if (it == s.conns.end()) continue;
          ConnState& e = *it->second;
          if (ev.events & kHangUp) e.hung_up = true;
          if (e.state != State::kParked) {
            // Its worker serves again before parking it; a hang-up ends the
            // running handler's context.
            e.event_pending = true;
            if (e.state == State::kWatched && e.hung_up) hung_up.push_back(e.request_ctx);
            continue;
          }
          UnparkLocked(e);
          e.state = State::kHeld;
          e.event_pending = false;
          ++s.held;
          if (!c) {
            c = it->second;
          } else {
            s.ready.push_back(it->second);
          }
        }
      }
      if (stop) {
        std::lock_guard lk(mu);
        if (workers_stop) return Polled::kStop;
      }
      if (sweep) SweepDeadlines(s);
      for (auto& h : hung_up) h.Cancel();
      hung_up.clear();
      if (!c) continue;
    }
    // This worker's from here on, whichever poller took it (one that gave
    // the slot up leaves its ready queue to the next). Only the serving
    // thread reads it.
    c->worker = wid;
    // The monitor looks at turns: it is woken when it sleeps (the turn is
    // set before the flag is looked at, as the monitor does the reverse).
    me.serving.store(++turn);
    if (monitor_asleep.load()) PokeMonitor();
    hook_arg.slot = &s;
    bool closed = false;
    for (;;) {
      c->conn->SetWaitHook(&ServerImpl::OnConnWait, &hook_arg);
      auto park = Serve(c, turns);
      if (c->conn) c->conn->SetWaitHook(nullptr, nullptr);
      bool dropped = false;
      bool idle = false;
      {
        std::lock_guard sl(s.mu);
        if (park && c->event_pending && !shutting_down) {
          // Bytes or a hang-up came while it was held: no event will tell of
          // them again.
          c->event_pending = false;
          me.serving.store(++turn);
          continue;
        }
        if (park) {
          dropped = !ParkLocked(*c, *park);
          idle = !dropped && c->idle_hook.is_linked();
        }
        --s.held;
      }
      me.serving.store(0, std::memory_order_relaxed);
      closed = !park || dropped;
      if (dropped) {
        Drop(*c, false);
        c->conn->Close();
      } else if (stopping() || (idle && accept_waiters.load() > 0)) {
        // Shutdown waits for the held ones to end; an accept thread at the
        // cap waits for an idle one it may close.
        std::lock_guard lk(mu);
        cv.notify_all();
      }
      break;
    }
    if (closed) {
      // What this thread made for its last request is let go here.
      c->request_ctx = base::Context();
      Bury(std::move(c));
    } else {
      c.reset();
    }
  }
}

void ServerImpl::StopWorkers() {
  // The workers' entries stay until their threads are joined: a worker
  // that sees the stop looks at no entry, but one still on its way there may.
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(mu);
    workers_stop = true;
    monitor_cv.notify_all();
    if (monitor.joinable()) threads.push_back(std::move(monitor));
    for (auto& [id, w] : workers) threads.push_back(std::move(w.thread));
    for (auto& t : ReapLocked()) threads.push_back(std::move(t));
  }
  uint64_t one = 1;
  if (wake_fd >= 0) (void)!::write(wake_fd, &one, sizeof one);
  for (auto& t : threads) t.join();
  std::lock_guard lk(mu);
  workers.clear();
}

void ServerImpl::OnConnWait(void* arg) {
  auto* a = static_cast<WaitHookArg*>(arg);
  if (a->slot == nullptr) return;
  Slot& s = *a->slot;
  bool others = false;
  {
    std::lock_guard sl(s.mu);
    if (s.poller != a->wid) {
      a->slot = nullptr;
      return;
    }
    others = !s.ready.empty();
    // With every connection of the slot held, none waits behind this one.
    if (!others && s.conns.size() <= s.held) return;
  }
  if (!others) {
    // Events wait in the slot's set: connections that would wait behind
    // this one's peer.
    pollfd p{s.ep, POLLIN, 0};
    others = ::poll(&p, 1, 0) > 0;
  }
  if (!others) return;
  ServerImpl& srv = *a->server;
  std::lock_guard lk(srv.mu);
  std::lock_guard sl(s.mu);
  if (s.poller == a->wid) {
    a->worker->released = true;
    ++srv.released;
    srv.GiveUpSlotLocked(s, !s.ready.empty());
  }
  a->slot = nullptr;
}

void ServerImpl::BecomeStream(ConnState& c, const base::Context& request_ctx) {
  {
    std::lock_guard lk(mu);
    Slot& s = *c.slot;
    std::lock_guard sl(s.mu);
    if (c.streaming) return;
    c.streaming = true;
    c.request_ctx = request_ctx;
    ++streaming;
    if (auto w = workers.find(c.worker); w != workers.end()) {
      w->second.streaming = true;
      // Counted as a stream from now on, no longer as a released turn.
      if (w->second.released) {
        w->second.released = false;
        --released;
      }
      if (s.poller == c.worker) GiveUpSlotLocked(s, !s.ready.empty());
    }
    if (!shutting_down && !c.hung_up) {
      if (WantWorkerLocked()) SpawnWorkerLocked();
      return;
    }
  }
  request_ctx.Cancel();  // a stream that starts while the server stops or its peer left ends at once
}

void ServerImpl::EndStream(ConnState& c) {
  // Only the worker serving c sets the flag: it reads it without the lock.
  if (!c.streaming) return;
  std::lock_guard lk(mu);
  std::lock_guard sl(c.slot->mu);
  c.streaming = false;
  --streaming;
  if (auto w = workers.find(c.worker); w != workers.end()) w->second.streaming = false;
  // Its worker's turn goes on (the next pipelined request) and is looked after.
  if (monitor_running) monitor_cv.notify_one();
  if (c.state != State::kWatched) c.request_ctx = base::Context();
}

void ServerImpl::IdleLocked(ConnState& c) {
  Slot& s = *c.slot;
  c.idle_since = Clock::now();
  s.idle.push_back(c);
  c.peer_entry->idle[s.index].push_back(c);
  s.idle_count.fetch_add(1);
}

void ServerImpl::UnparkLocked(ConnState& c) {
  Slot& s = *c.slot;
  if (c.idle_hook.is_linked()) {
    s.idle.erase(s.idle.iterator_to(c));
    PeerIdleList& pl = c.peer_entry->idle[s.index];
    pl.erase(pl.iterator_to(c));
    s.idle_count.fetch_sub(1, std::memory_order_relaxed);
  } else if (c.deadline != Clock::time_point{}) {
    c.deadline_entry = s.deadlines.extract({c.deadline, c.id});
  }
}

void ServerImpl::EnterDeadlineLocked(ConnState& c) {
  DeadlineSet& d = c.slot->deadlines;
  if (c.deadline_entry.empty()) {
    d.emplace(c.deadline, c.id);
    return;
  }
  c.deadline_entry.value() = {c.deadline, c.id};
  d.insert(std::move(c.deadline_entry));
}

void ServerImpl::Bury(std::shared_ptr<ConnState> c) {
  std::lock_guard gl(graves_mu);
  if (graves.size() >= kGraves) return;  // freed here, once the lock is let go
  graves.push_back(std::move(c));
  buried.store(graves.size(), std::memory_order_relaxed);
}

void ServerImpl::FreeBuried(std::vector<std::shared_ptr<ConnState>>& spare) {
  if (buried.load(std::memory_order_relaxed) == 0) return;
  {
    std::lock_guard gl(graves_mu);
    spare.swap(graves);
    buried.store(0, std::memory_order_relaxed);
  }
  spare.clear();  // its room stays for the next swap
}

std::shared_ptr<ServerImpl::ConnState> ServerImpl::EraseFromSlotLocked(Slot& s, uint64_t id) {
  auto it = s.conns.find(id);
  if (it == s.conns.end()) return nullptr;
  std::shared_ptr<ConnState> c = std::move(it->second);
  c->table_entry = s.conns.extract(it);
  if (c->state == State::kParked) UnparkLocked(*c);
  UnlinkFreshLocked(*c);
  return c;
}

void ServerImpl::UnlinkFreshLocked(ConnState& c) {
  if (!c.fresh_hook.is_linked() || c.peer_entry == nullptr) return;
  FreshList& fl = c.peer_entry->fresh[c.slot->index];
  fl.erase(fl.iterator_to(c));
}

void ServerImpl::Drop(ConnState& c, bool locked) {
  Peer* pe = std::exchange(c.peer_entry, nullptr);
  if (pe == nullptr) return;
  // Counted down before looking for accept threads, which count themselves
  // before looking at the count: one waiting for room sees it or is told.
  open.fetch_sub(1);
  const bool last = pe->open.fetch_sub(1) == 1;
  if (!last && accept_waiters.load() == 0) return;
  std::unique_lock lk(mu, std::defer_lock);
  if (!locked) lk.lock();
  if (last) {
    // Unless a new connection of the peer came meanwhile.
    auto it = peers.find(c.peer);
    if (it != peers.end() && it->second.open.load() == 0) peers.erase(it);
  }
  cv.notify_all();
}

size_t ServerImpl::IdleCount() const {
  size_t n = 0;
  for (const auto& s : slots) n += s->idle_count.load();
  return n;
}

size_t ServerImpl::HeldLocked() const {
  size_t n = 0;
  for (const auto& s : slots) {
    std::lock_guard sl(s->mu);
    n += s->held;
  }
  return n;
}

std::shared_ptr<ServerImpl::ConnState> ServerImpl::EvictOldestIdleLocked(const Peer* peer) {
  // The slots' oldest are looked at one slot at a time; one that is taken
  // meanwhile by its poller is looked for again (a few times at most).
  for (int attempt = 0; attempt < 4; ++attempt) {
    Slot* best = nullptr;
    Clock::time_point since{};
    uint64_t id = 0;
    for (auto& sp : slots) {
      Slot& s = *sp;
      std::lock_guard sl(s.mu);
      const ConnState* front = nullptr;
      if (peer != nullptr) {
        if (!peer->idle[s.index].empty()) front = &peer->idle[s.index].front();
      } else if (!s.idle.empty()) {
        front = &s.idle.front();
      }
      if (front != nullptr && (best == nullptr || front->idle_since < since)) {
        best = &s;
        since = front->idle_since;
        id = front->id;
      }
    }
    if (best == nullptr) return nullptr;
    std::shared_ptr<ConnState> c;
    {
      std::lock_guard sl(best->mu);
      auto it = best->conns.find(id);
      if (it == best->conns.end() || !it->second->idle_hook.is_linked()) continue;
      c = EraseFromSlotLocked(*best, id);
    }
    Drop(*c, true);
    return c;
  }
  return nullptr;
}

std::shared_ptr<ServerImpl::ConnState> ServerImpl::EvictOldestFreshLocked(const Peer& peer) {
  // Connections come in id order, so the oldest is the one of least id
  // among the slots' first parked ones. One a worker holds (bytes of its
  // header came) is passed over: only parked ones may be taken, and a slot
  // holds few at once.
  for (int attempt = 0; attempt < 4; ++attempt) {
    Slot* best = nullptr;
    uint64_t id = 0;
    for (auto& sp : slots) {
      Slot& s = *sp;
      std::lock_guard sl(s.mu);
      for (const ConnState& f : peer.fresh[s.index]) {
        if (f.state != State::kParked) continue;
        if (best == nullptr || f.id < id) {
          best = &s;
          id = f.id;
        }
        break;
      }
    }
    if (best == nullptr) return nullptr;
    std::shared_ptr<ConnState> c;
    {
      std::lock_guard sl(best->mu);
      auto it = best->conns.find(id);
      if (it == best->conns.end() || it->second->state != State::kParked || !it->second->fresh_hook.is_linked())
        continue;
      c = EraseFromSlotLocked(*best, id);
    }
    Drop(*c, true);
    return c;
  }
  return nullptr;
}

void ServerImpl::LogShareLocked(const std::string& peer, std::string_view line) {
  const auto now = Clock::now();
  auto it = share_logged.find(peer);
  if (it != share_logged.end()) {
    if (now - it->second < kShareLogInterval) return;
    it->second = now;
  } else {
    if (share_logged.size() >= kShareLogPeers) {
      std::erase_if(share_logged, [&](const auto& e) { return now - e.second >= kShareLogInterval; });
      // Still full of peers refused this minute: the oldest memory goes.
      if (share_logged.size() >= kShareLogPeers) share_logged.clear();
    }
    share_logged.emplace(peer, now);
  }
  Log(line);
}

void ServerImpl::ArmTimerLocked(Slot& s) {
  if (s.timer_armed || s.timer_fd < 0) return;
  s.timer_armed = true;
  itimerspec t{};
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kSweepTick).count();
  t.it_value.tv_nsec = t.it_interval.tv_nsec = ns;
  timerfd_settime(s.timer_fd, 0, &t, nullptr);
}

void ServerImpl::SweepDeadlines(Slot& s) {
  uint64_t ticks;
  (void)!::read(s.timer_fd, &ticks, sizeof ticks);
  std::vector<std::shared_ptr<ConnState>> expired;
  {
    std::lock_guard sl(s.mu);
    auto now = Clock::now();
    while (!s.deadlines.empty() && s.deadlines.begin()->first <= now) {
      uint64_t id = s.deadlines.begin()->second;
      s.deadlines.erase(s.deadlines.begin());
      auto it = s.conns.find(id);
      if (it == s.conns.end() || it->second->state != State::kParked) continue;
      expired.push_back(EraseFromSlotLocked(s, id));
    }
    // The idle order is the order of the idle connections' deadlines (up
    // to the moment between a worker reading the clock and parking).
    while (!s.idle.empty() && s.idle.front().deadline != Clock::time_point{} && s.idle.front().deadline <= now)
      expired.push_back(EraseFromSlotLocked(s, s.idle.front().id));
    if (s.deadlines.empty() && (s.idle.empty() || s.idle.front().deadline == Clock::time_point{}) && s.timer_armed) {
      s.timer_armed = false;
      itimerspec off{};
      timerfd_settime(s.timer_fd, 0, &off, nullptr);
    }
  }
  if (expired.empty()) return;
  for (auto& c : expired) Drop(*c, false);
  // Closing takes them out of the epoll set.
  for (auto& c : expired) c->conn->Close();
}

void ServerImpl::Add(const ConnState& c, uint32_t events) {
  epoll_event ev{};
  ev.events = events | EPOLLET;
  ev.data.u64 = c.id;
  epoll_ctl(c.slot->ep, EPOLL_CTL_ADD, c.conn->fd(), &ev);
}

bool ServerImpl::ParkLocked(ConnState& c, Clock::time_point deadline) {
  Slot& s = *c.slot;
  if (shutting_down) {
    EraseFromSlotLocked(s, c.id);
    return false;
  }
  if (!c.streaming) c.request_ctx = base::Context();
  c.state = State::kParked;
  c.deadline = deadline;
  // Its first request was answered: no longer a fresh one.
  if (c.served > 0) UnlinkFreshLocked(c);
  // Only a kept-alive connection between requests is idle: a new one or one
  // whose request header is on its way is not given up for another.
  if (c.served > 0 && !c.parser) {
    IdleLocked(c);
  } else if (deadline != Clock::time_point{}) {
    EnterDeadlineLocked(c);
  }
  if (deadline != Clock::time_point{}) ArmTimerLocked(s);
  return true;
}

void ServerImpl::Forget(const ConnState& c, bool closing) {
  std::shared_ptr<ConnState> gone;
  {
    std::lock_guard sl(c.slot->mu);
    gone = EraseFromSlotLocked(*c.slot, c.id);
    // Closing the descriptor takes it out of the epoll set by itself.
    if (!closing && c.conn && c.conn->fd() >= 0) epoll_ctl(c.slot->ep, EPOLL_CTL_DEL, c.conn->fd(), nullptr);
  }
  if (gone) Drop(*gone, false);
}

void ServerImpl::Watch(ConnState& c, const base::Context& request_ctx) {
  {
    std::lock_guard sl(c.slot->mu);
    // Still watched after an earlier request on the connection: the watch
    // moves to this one.
    if (c.state == State::kParked || !c.slot->conns.count(c.id)) return;
    c.state = State::kWatched;
    c.request_ctx = request_ctx;
    if (!c.hung_up) return;
  }
  request_ctx.Cancel();  // the peer left before
}

void ServerImpl::Unwatch(ConnState& c) {
  std::lock_guard sl(c.slot->mu);
  if (c.state != State::kWatched) return;
  c.state = State::kHeld;
  if (!c.streaming) c.request_ctx = base::Context();
}

}  // namespace http
