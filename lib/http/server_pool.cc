// The server's worker pool and its epoll set of waiting connections.
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "lib/http/server_impl.h"

namespace http {
namespace {

// How often parked connections' deadlines are looked at while any is set.
constexpr auto kSweepTick = std::chrono::milliseconds(50);
// Tries to take a busy lock before sleeping on it (a few microseconds).
constexpr int kLockTries = 100;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

void ServerImpl::LockBriefly() const {
  for (int i = 0; i < kLockTries; ++i) {
    if (mu.try_lock()) return;
    CpuRelax();
  }
  mu.lock();
}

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
  ++waiting;
  return true;
}
void ServerImpl::StartMonitorLocked() {
  if (monitor_running || workers_stop) return;
  // The one that ended last is joined with the workers that ended.
  if (monitor.joinable()) ended_workers.push_back(std::move(monitor));
  monitor_running = true;
  try {
    monitor = std::thread([this] { MonitorLoop(); });
  } catch (const std::system_error& e) {
    // Without it a handler that blocks holds its place among the running
    // workers; the pool still serves.
    monitor_running = false;
    Log(fmt::format("http: cannot start the worker monitor: {}", e.what()));
  }
}

void ServerImpl::MonitorLoop() {
  std::unique_lock lk(mu);
  const auto idle_life = std::max(opts.worker_idle_time, std::chrono::milliseconds(1));
  while (!workers_stop) {
    if (held <= streaming) {
      // Nothing to look after but streams: it waits for a turn without a
      // tick, and ends as an idle worker would.
      monitor_asleep = true;
      bool woken = monitor_cv.wait_for(lk, idle_life, [&] { return workers_stop || held > streaming; });
      monitor_asleep = false;
      if (!woken) break;
      continue;
    }
    monitor_cv.wait_for(lk, kMonitorTick);
    if (workers_stop) break;
    bool any = false;
    for (auto& [wid, w] : workers) {
      if (w.serving == 0 || w.released || w.streaming) continue;
      if (w.seen != w.serving) {
        w.seen = w.serving;
        continue;
      }
      // Blocked or busy for a tick at least: it no longer counts as
      // running, so another worker polls meanwhile.
      w.released = true;
      ++released;
      any = true;
      HandBackLocked(w);
    }
    if (any && WantWorkerLocked()) SpawnWorkerLocked();
  }
  monitor_running = false;
}


std::vector<std::thread> ServerImpl::ReapLocked() { return std::exchange(ended_workers, {}); }

void ServerImpl::WorkerLoop(uint64_t wid) {
  BlockPipeSignalOnThisThread();
  auto last_work = Clock::now();
  const base::Context turns = base::WithCancel(ctx);
  const auto idle_life = std::max(opts.worker_idle_time, std::chrono::milliseconds(1));
  std::vector<base::Context> hung_up;
  WaitHookArg hook_arg;
  hook_arg.server = this;
  hook_arg.wid = wid;
  // Taking more than one ready connection pays only while no other worker
  // waits for them: then they would wait anyway. As seen at this worker's
  // last look at the pool.
  int batch = 1;
  for (;;) {
    epoll_event evs[kBatch];
    int n = epoll_wait(ep, evs, batch, static_cast<int>(std::min<int64_t>(idle_life.count(), 1 << 30)));
    constexpr uint32_t kHangUp = EPOLLRDHUP | EPOLLHUP | EPOLLERR;
    if (n < 0 && errno != EINTR) {
      Log(fmt::format("http: waiting for connections: {}", std::strerror(errno)));
      n = 0;
    }
    std::shared_ptr<ConnState> c;
    bool sweep = false;
    {
      LockBriefly();
      std::lock_guard lk(mu, std::adopt_lock);
      if (workers_stop) {
        --waiting;
        return;  // Shutdown holds this thread and joins it
      }
      if (n <= 0) {
        // An idle worker ends only while another one waits for the next
        // request (and the pool keeps its floor).
        if (Clock::now() - last_work >= idle_life && RequestWorkersLocked() > opts.min_workers && waiting > 1) {
          auto it = workers.find(wid);
          ended_workers.push_back(std::move(it->second.thread));
          workers.erase(it);
          --waiting;
          cv.notify_all();
          return;
        }
        batch = waiting > 1 ? 1 : kBatch;
        continue;
      }
      auto& me = workers[wid];
      for (int i = 0; i < n; ++i) {
        const epoll_event& ev = evs[i];
        if (ev.data.u64 == kWakeId) continue;
        if (ev.data.u64 == kTimerId) {
          sweep = true;
          continue;
        }
        auto it = conns.find(ev.data.u64);
        if (it == conns.end()) continue;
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
        ++held;
        e.worker = wid;
        if (!c) {
          c = it->second;
        } else {
          me.queue.push_back(it->second);
        }
      }
      if (c) {
        --waiting;
        hook_arg.queued.store(!me.queue.empty(), std::memory_order_relaxed);
        me.serving = ++next_turn;
        if (monitor_asleep) {
          monitor_cv.notify_one();
        } else {
          StartMonitorLocked();
        }
        // Someone must stay in epoll_wait while this worker serves, as
        // long as fewer than run_cap run.
        if (WantWorkerLocked()) SpawnWorkerLocked();
      } else {
        batch = waiting > 1 ? 1 : kBatch;
      }
    }
    if (sweep) SweepDeadlines();
    for (auto& h : hung_up) h.Cancel();
    hung_up.clear();
    if (!c) continue;
    last_work = Clock::now();
    std::vector<std::thread> reaped;
    bool surplus = false;
    for (;;) {
      c->conn->SetWaitHook(&ServerImpl::OnConnWait, &hook_arg);
      auto park = Serve(c, turns);
      if (c->conn) c->conn->SetWaitHook(nullptr, nullptr);
      bool close = false;
      std::shared_ptr<ConnState> done;
      {
        LockBriefly();
        std::lock_guard lk(mu, std::adopt_lock);
        auto& me = workers[wid];
        if (park && c->event_pending && !shutting_down) {
          // Bytes or a hang-up came while it was held: no event will tell of
          // them again.
          c->event_pending = false;
          me.serving = ++next_turn;
          continue;
        }
        if (park) close = !ParkLocked(*c, *park);
        --held;
        cv.notify_all();
        if (me.released) {
          me.released = false;
          --released;
        }
        done = std::move(c);
        if (!me.queue.empty()) {
          // The next connection taken with it, as a turn of its own.
          c = std::move(me.queue.front());
          me.queue.erase(me.queue.begin());
          hook_arg.queued.store(!me.queue.empty(), std::memory_order_relaxed);
          me.serving = ++next_turn;
        } else {
          reaped = ReapLocked();
          me.serving = 0;
          // A worker back from a stream or a long turn may leave the pool
          // above its caps: it ends when another one waits for the next
          // request.
          surplus = (RequestWorkersLocked() > opts.max_workers || RunningLocked() > run_cap) && waiting > 0 &&
                    !workers_stop;
          if (surplus) {
            auto it = workers.find(wid);
            ended_workers.push_back(std::move(it->second.thread));
            workers.erase(it);
          } else {
            ++waiting;
            batch = waiting > 1 ? 1 : kBatch;
          }
        }
      }
      if (close) done->conn->Close();
      done.reset();
      if (!c) break;
    }
    for (auto& t : reaped) t.join();
    if (surplus) return;
  }
}

void ServerImpl::OnConnWait(void* arg) {
  auto* a = static_cast<WaitHookArg*>(arg);
  if (!a->queued.exchange(false, std::memory_order_relaxed)) return;
  ServerImpl& s = *a->server;
  std::lock_guard lk(s.mu);
  if (auto w = s.workers.find(a->wid); w != s.workers.end()) s.HandBackLocked(w->second);
}

void ServerImpl::HandBackLocked(Worker& w) {
  if (w.queue.empty() || shutting_down) return;  // while stopping it serves them and closes them
  for (auto& c : w.queue) {
    --held;
    ParkLocked(*c, c->deadline);
    // Entered again, a connection with bytes waiting is ready at once (as
    // at its adoption, bytes read before it came are waiting too).
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET | (c->conn->pending().empty() ? 0u : uint32_t{EPOLLOUT});
    ev.data.u64 = c->id;
    epoll_ctl(ep, EPOLL_CTL_MOD, c->conn->fd(), &ev);
  }
  w.queue.clear();
  cv.notify_all();
  if (WantWorkerLocked()) SpawnWorkerLocked();
}

void ServerImpl::BecomeStream(ConnState& c, const base::Context& request_ctx) {
  {
    std::lock_guard lk(mu);
    if (c.streaming) return;
    c.streaming = true;
    c.request_ctx = request_ctx;
    ++streaming;
    if (auto w = workers.find(c.worker); w != workers.end()) {
      w->second.streaming = true;
      HandBackLocked(w->second);
      // Counted as a stream from now on, no longer as a released turn.
      if (w->second.released) {
        w->second.released = false;
        --released;
      }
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
  c.streaming = false;
  --streaming;
  if (auto w = workers.find(c.worker); w != workers.end()) w->second.streaming = false;
  // Its worker's turn goes on (the next pipelined request) and is looked after.
  if (monitor_asleep) monitor_cv.notify_one();
  if (c.state != State::kWatched) c.request_ctx = base::Context();
}

void ServerImpl::IdleLocked(ConnState& c) {
  idle.push_back(c);
  c.peer_entry->idle.push_back(c);
}

void ServerImpl::UnparkLocked(ConnState& c) {
  if (c.idle_hook.is_linked()) {
    idle.erase(idle.iterator_to(c));
    c.peer_entry->idle.erase(c.peer_entry->idle.iterator_to(c));
  } else if (c.deadline != Clock::time_point{}) {
    deadlines.erase({c.deadline, c.id});
  }
}

std::shared_ptr<ServerImpl::ConnState> ServerImpl::EraseLocked(uint64_t id) {
  auto it = conns.find(id);
  if (it == conns.end()) return nullptr;
  std::shared_ptr<ConnState> c = std::move(it->second);
  conns.erase(it);
  if (c->state == State::kParked) UnparkLocked(*c);
  if (--c->peer_entry->open == 0) peers.erase(c->peer);
  c->peer_entry = nullptr;
  cv.notify_all();
  return c;
}

std::shared_ptr<ServerImpl::ConnState> ServerImpl::EvictOldestIdleLocked(const Peer* peer) {
  if (peer) return peer->idle.empty() ? nullptr : EraseLocked(peer->idle.front().id);
  return idle.empty() ? nullptr : EraseLocked(idle.front().id);
}

void ServerImpl::ArmTimerLocked() {
  if (timer_armed || timer_fd < 0) return;
  timer_armed = true;
  itimerspec t{};
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kSweepTick).count();
  t.it_value.tv_nsec = t.it_interval.tv_nsec = ns;
  timerfd_settime(timer_fd, 0, &t, nullptr);
}

void ServerImpl::SweepDeadlines() {
  uint64_t ticks;
  (void)!::read(timer_fd, &ticks, sizeof ticks);
  std::vector<std::shared_ptr<ConnState>> expired;
  {
    std::lock_guard lk(mu);
    auto now = Clock::now();
    while (!deadlines.empty() && deadlines.begin()->first <= now) {
      uint64_t id = deadlines.begin()->second;
      deadlines.erase(deadlines.begin());
      auto it = conns.find(id);
      if (it == conns.end() || it->second->state != State::kParked) continue;
      expired.push_back(EraseLocked(id));
    }
    // The idle order is the order of the idle connections' deadlines (up
    // to the moment between a worker reading the clock and parking).
    while (!idle.empty() && idle.front().deadline != Clock::time_point{} && idle.front().deadline <= now)
      expired.push_back(EraseLocked(idle.front().id));
    if (deadlines.empty() && (idle.empty() || idle.front().deadline == Clock::time_point{}) && timer_armed) {
      timer_armed = false;
      itimerspec off{};
      timerfd_settime(timer_fd, 0, &off, nullptr);
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = kTimerId;
    epoll_ctl(ep, EPOLL_CTL_MOD, timer_fd, &ev);
    if (!expired.empty()) cv.notify_all();
  }
  // Closing takes them out of the epoll set.
  for (auto& c : expired) c->conn->Close();
}

void ServerImpl::AddLocked(const ConnState& c, uint32_t events) {
  epoll_event ev{};
  ev.events = events | EPOLLET;
  ev.data.u64 = c.id;
  epoll_ctl(ep, EPOLL_CTL_ADD, c.conn->fd(), &ev);
}

bool ServerImpl::ParkLocked(ConnState& c, Clock::time_point deadline) {
  if (shutting_down) {
    EraseLocked(c.id);
    return false;
  }
  if (!c.streaming) c.request_ctx = base::Context();
  c.state = State::kParked;
  c.deadline = deadline;
  // Only a kept-alive connection between requests is idle: a new one or one
  // whose request header is on its way is not given up for another.
  if (c.served > 0 && !c.parser) {
    IdleLocked(c);
  } else if (deadline != Clock::time_point{}) {
    deadlines.emplace(deadline, c.id);
  }
  if (deadline != Clock::time_point{}) ArmTimerLocked();
  return true;
}

void ServerImpl::Forget(const ConnState& c, bool closing) {
  LockBriefly();
  std::lock_guard lk(mu, std::adopt_lock);
  EraseLocked(c.id);
  // Closing the descriptor takes it out of the epoll set by itself.
  if (!closing && c.conn && c.conn->fd() >= 0) epoll_ctl(ep, EPOLL_CTL_DEL, c.conn->fd(), nullptr);
  cv.notify_all();
}

void ServerImpl::Watch(ConnState& c, const base::Context& request_ctx) {
  {
    LockBriefly();
    std::lock_guard lk(mu, std::adopt_lock);
    // Still watched after an earlier request on the connection: the watch
    // moves to this one.
    if (c.state == State::kParked || !conns.count(c.id)) return;
    c.state = State::kWatched;
    c.request_ctx = request_ctx;
    if (!c.hung_up) return;
  }
  request_ctx.Cancel();  // the peer left before
}

void ServerImpl::Unwatch(ConnState& c) {
  std::lock_guard lk(mu);
  if (c.state != State::kWatched) return;
  c.state = State::kHeld;
  if (!c.streaming) c.request_ctx = base::Context();
}

}  // namespace http
