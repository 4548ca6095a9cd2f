// ServerImpl: the inside of a Server (server.h): its connections, sharded
// into slots, the worker pool that polls and serves them, and the accept
// threads.
//
// The pool is cut into `run_cap` slots (one per two cores). A connection is
// entered in one slot at its adoption (one whose poller waits for work, else
// round robin) and stays there until it closes or a handler takes it over.
// Each slot has its own epoll set, lock, connection table, idle order and
// deadline set, so that a request touches only its slot's lock, and threads
// on different cores never wait in the same epoll set. Exactly one worker
// polls a slot at a time (its `poller`): it waits in the slot's set, takes up
// to kBatch ready connections into the slot's ready queue and serves them one
// after another on its own thread. A parked connection waits in the set,
// edge-triggered, from its adoption until it closes: parking and taking it
// make no system call. An event for a held connection tells its worker that
// bytes came meanwhile (it serves again instead of parking), and a hang-up of
// a watched one ends its handler's request context.
// A poller gives its slot up (to be polled by another worker, its ready
// queue and events included) when its handler becomes a stream (flushed
// before returning), when the monitor finds its turn running past a tick
// (`released`), or when its connection waits for a slow peer while more of
// the slot's connections are ready. A slot without a poller is entered,
// one-shot, in the `top` epoll set, where workers that poll no slot wait: the
// first event or a kick of such a slot makes one of them its poller. While
// any slot has no poller one worker waits there (or is started), so that no
// slot is left unwatched while a worker can be had. A worker back from a
// stream or a released turn waits in `top` or ends.
// So at most run_cap workers poll or serve short requests; streams and
// released turns leave that count; a stream no longer counts against
// max_workers. A poller idle for worker_idle_time gives its slot up while the
// pool is above min_workers; a worker idle in `top` for as long ends while
// another waits there (or no slot needs one) and the pool stays above its
// floor.
// Every connection counts against its peer's share in `peers` and the
// server's `open` count (counted up under `mu` at its adoption, down without
// it unless its peer's entry goes or an accept thread waits for room). A
// connection kept alive between requests has its place in its slot's idle
// order and its peer's idle order of that slot (lists linked through the
// connection: parking and taking allocate nothing); since they park in the
// order of time, the oldest idle connection of the server (or of a peer) is
// the oldest of the slots' fronts: eviction under pressure looks at every
// slot (O(slots)). Any other parked one has its deadline in its slot's
// `deadlines`. Until its first request is answered a connection also has
// its place in its peer's order of fresh ones of its slot (the order they
// came in): past the peer's share, with none of its connections idle, the
// oldest of them still parked makes room, so that connections that never
// send a header cost only their own peer its share.
// Lock order: `mu` before a slot's lock; a slot's lock is never held while
// taking `mu`.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/intrusive/list.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lib/http/conn.h"
#include "lib/http/listener.h"
#include "lib/http/server_options.h"

namespace http {

// Blocks SIGPIPE on the calling thread for good, so that its sendfile calls
// need not block and unblock it each time (conn.cc).
void BlockPipeSignalOnThisThread();

// The host part of a remote address ("[::1]:80" -> "::1"), the default peer
// key.
std::string PeerHost(std::string_view remote_addr);

struct ServerImpl {
  using Clock = std::chrono::steady_clock;
  // The epoll entries of the wake, timer and kick descriptors; connection
  // ids start above them.
  static constexpr uint64_t kWakeId = 1;
  static constexpr uint64_t kTimerId = 2;
  static constexpr uint64_t kKickId = 3;
  // The entries of the slots' sets in `top`: kSlotBase + the slot's index.
  static constexpr uint64_t kSlotBase = 16;
  using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

  enum class State {
    kParked,   // in the epoll set, waiting for bytes
    kHeld,     // a worker serves it (or it waits in its slot's ready queue)
    kWatched,  // a handler runs; the epoll set only watches for the peer's hang-up
  };

  struct Peer;
  struct Slot;
  // A slot's parked connections with a deadline, soonest first.
  using DeadlineSet = std::set<std::pair<Clock::time_point, uint64_t>>;
  struct ConnState;
  // A slot's connections by id.
  using ConnTable = std::unordered_map<uint64_t, std::shared_ptr<ConnState>>;
  using IdleHook = boost::intrusive::list_member_hook<boost::intrusive::link_mode<boost::intrusive::safe_link>>;
  // One open connection and what was read of its next request.
  struct ConnState {
    uint64_t id = 0;
    std::unique_ptr<Conn> conn;
    std::shared_ptr<ConnInfo> info;
    boost::beast::flat_buffer buf;
    std::optional<Parser> parser;     // the request header being read
    Clock::time_point header_start{};  // when its first byte arrived
    size_t header_bytes = 0;           // of it given to the parser
    int served = 0;                    // requests answered so far
    bool hooked = false;               // conn_hook has run
    State state = State::kParked;
    Clock::time_point deadline{};    // while parked; {} for none
    // Its entry in its slot's deadlines once taken out, kept for the next
    // time it parks with one: parking allocates nothing.
    DeadlineSet::node_type deadline_entry;
    // Its entry in its slot's table once taken out (holding no state): freed
    // with the state, where the state is.
    ConnTable::node_type table_entry;
    Clock::time_point idle_since{};  // while idle: when it parked
    IdleHook idle_hook;       // while idle: its place in its slot's `idle`
    IdleHook peer_idle_hook;  // and in its peer's idle order of that slot
    // Until its first request is answered: its place in its peer's order of
    // connections that sent no request yet (of its slot).
    IdleHook fresh_hook;
    base::Context request_ctx;     // while watched or streaming
    bool streaming = false;        // its handler flushed before returning
    bool event_pending = false;    // while held: an event came for it
    bool hung_up = false;          // the peer hung up (seen by the epoll set)
    std::string peer;              // the peer it counts against
    Peer* peer_entry = nullptr;    // its entry in `peers`
    Slot* slot = nullptr;          // the slot it is entered in, for good
    uint64_t worker = 0;           // while served: the worker serving it
  };
  using IdleList = boost::intrusive::list<ConnState, boost::intrusive::member_hook<ConnState, IdleHook, &ConnState::idle_hook>>;
  using PeerIdleList =
      boost::intrusive::list<ConnState, boost::intrusive::member_hook<ConnState, IdleHook, &ConnState::peer_idle_hook>>;
  using FreshList =
      boost::intrusive::list<ConnState, boost::intrusive::member_hook<ConnState, IdleHook, &ConnState::fresh_hook>>;
  // One worker thread.
  struct Worker {
    std::thread thread;
    // The turn it serves now (0: none), written by the worker itself and
    // read by the monitor.
    std::atomic<uint64_t> serving{0};
    uint64_t seen = 0;       // the turn the monitor saw at its last tick (monitor only)
    Slot* slot = nullptr;    // the slot it polls or last polled (mu and the slot's lock)
    bool released = false;   // its turn ran past a tick: not counted as running (mu)
    bool streaming = false;  // its handler serves a stream (mu)
  };
  // One peer's connections.
  struct Peer {
    // Its connections open; written under mu but for the decrement of one
    // that closes.
    std::atomic<size_t> open{0};
    // Its idle ones in each slot, oldest first (each under its slot's lock).
    std::unique_ptr<PeerIdleList[]> idle;
    // Its connections in each slot whose first request was not answered
    // yet, in the order they came (each under its slot's lock).
    std::unique_ptr<FreshList[]> fresh;
  };
  // One shard of the connections, polled by one worker at a time.
  struct Slot {
    size_t index = 0;
    int ep = -1;        // its epoll set
    int timer_fd = -1;  // timerfd: its deadline sweep's tick
    int kick_fd = -1;   // eventfd: makes the set ready for a new poller
    alignas(64) mutable std::mutex mu;
    ConnTable conns;
    DeadlineSet deadlines;
    IdleList idle;  // kept-alive parked connections, oldest first
    // Taken from the set by its poller, not started yet (bounded by conns).
    std::deque<std::shared_ptr<ConnState>> ready;
    uint64_t poller = 0;  // the worker polling it; 0 for none (mu and this lock)
    size_t held = 0;      // its connections a worker serves now
    bool timer_armed = false;
    std::atomic<size_t> idle_count{0};  // idle.size(), read without the lock
    // Its poller waits in its set for events (cleared by the accept thread
    // that gives it a connection).
    std::atomic<bool> waiting{false};
  };

  explicit ServerImpl(ServerOptions o);
  ~ServerImpl();

  void Log(std::string_view line) const {
    if (opts.log) opts.log(line);
  }

  // Accepts from l until it closes (server_impl.cc).
  void AcceptLoop(std::shared_ptr<Listener> l);
  // Registers a new connection and parks it; false when it was dropped.
  bool Adopt(std::unique_ptr<Conn> conn);

  // The pool (server_pool.cc).
  // Waits for a slot to poll, polls it and serves its connections until
  // told to stop or it ends as idle or surplus.
  void WorkerLoop(uint64_t wid);
  // Waits in `top` until it becomes the poller of a slot: that slot, or
  // nullptr when the worker is to end.
  Slot* WaitForSlot(uint64_t wid, Worker& me);
  // kLost: its slot went to another worker while it served; kIdle: it gave
  // its idle slot up and waits in `top` (counted there); kStop: it ends
  // (the server stops, or it ended as idle).
  enum class Polled { kLost, kIdle, kStop };
  // Polls s and serves its ready connections while it is s's poller.
  Polled PollSlot(uint64_t wid, Worker& me, Slot& s, const base::Context& turns);
  // Starts one more worker. REQUIRES: mu held.
  bool SpawnWorkerLocked();
  // True when a slot lacks a poller, no worker waits to take it and one
  // more request worker may run. REQUIRES: mu held.
  bool WantWorkerLocked() const {
    return top_waiters == 0 && unowned > 0 && RequestWorkersLocked() < opts.max_workers;
  }
  // s's poller leaves it: it goes to `top`, with a kick so that a waiter
  // takes it even when no event comes. REQUIRES: mu and s.mu held, s polled.
  void GiveUpSlotLocked(Slot& s, bool kick);
  // Stops the workers and the monitor and joins them (the end of a
  // shutdown, once no connection is held).
  void StopWorkers();
  // Releases workers whose turn ran past a tick, giving their slot to
  // another worker; it ticks only while a turn other than a stream runs,
  // and ends after worker_idle_time without one.
  void MonitorLoop();
  // Starts the monitor unless it runs. REQUIRES: mu held.
  void StartMonitorLocked();
  // A turn starts: wakes the monitor when it sleeps.
  void PokeMonitor();
  // True when a worker serves a turn other than a stream. REQUIRES: mu held.
  bool AnyTurnLocked() const;
  // Takes the threads of workers that ended, to be joined without mu.
  std::vector<std::thread> ReapLocked();
  // Closes s's parked connections whose deadline passed.
  void SweepDeadlines(Slot& s);
  // Arms s's sweep timer when a first deadline appears. REQUIRES: s.mu held.
  void ArmTimerLocked(Slot& s);

  // One connection's life on a worker (server_conn.cc): reads and answers
  // requests while bytes are there, then closes it, or gives the deadline
  // it is to be parked with (Clock::time_point{} for none). Request contexts
  // are children of turns, the worker's own child of ctx, so that starting
  // and ending one touches no state the other workers share.
  std::optional<Clock::time_point> Serve(const std::shared_ptr<ConnState>& c, const base::Context& turns);
  // Serves the request whose header c's parser holds.
  enum class After { kNext = 0, kClose = 2, kLinger = 3 };
  After ServeRequest(const std::shared_ptr<ConnState>& c, bool& hijacked, const base::Context& turns);
  // Puts a held (or watched) connection back in its slot's epoll set; false
  // when the server stops: it was taken out of the slot and the caller
  // closes it and calls Drop. REQUIRES: c's slot's lock held.
  bool ParkLocked(ConnState& c, Clock::time_point deadline);
  // Forgets a held connection: the caller closes it (closing) or takes it
  // over.
  void Forget(const ConnState& c, bool closing);
  // From now on the peer's hang-up ends ctx (at once when it came before).
  // The watch lasts until the connection parks or closes (a hang-up after
  // the handler returned only cancels a context that ended), until the next
  // pipelined request's watch, or until a handler takes it over (Unwatch).
  void Watch(ConnState& c, const base::Context& ctx);
  void Unwatch(ConnState& c);
  // Ready connections one poller takes from one wait at most.
  static constexpr int kBatch = 8;
  // What a served connection's wait hook is given: the worker serving it,
  // which gives its slot up before the connection waits for its peer while
  // more of the slot's connections are ready (a slow reader holds up no
  // other connection).
  struct WaitHookArg {
    ServerImpl* server = nullptr;
    uint64_t wid = 0;
    Worker* worker = nullptr;
    Slot* slot = nullptr;  // the slot it polls while it does; nullptr once it gave it up
  };
  static void OnConnWait(void* arg);
  // The monitor's tick: a turn still running at two ticks is released.
  static constexpr std::chrono::milliseconds kMonitorTick{5};
  // Enters the connection's fd in its slot's epoll set.
  void Add(const ConnState& c, uint32_t events);
  // Enters c's deadline in its slot's deadlines. REQUIRES: c's slot's lock
  // held, c.deadline set.
  void EnterDeadlineLocked(ConnState& c);
  // A closed connection's state goes to be freed by an accept thread, which
  // allocated most of it: memory given back on the thread that took it needs
  // no lock shared with the other threads. Past kGraves waiting (no
  // connection came for a while) it is freed here.
  void Bury(std::shared_ptr<ConnState> c);
  // Frees the states buried so far (an accept thread, between connections).
  void FreeBuried(std::vector<std::shared_ptr<ConnState>>& spare);
  static constexpr size_t kGraves = 256;
  // Enters c in its slot's idle order. REQUIRES: c's slot's lock held.
  void IdleLocked(ConnState& c);
  // Takes a parked c out of its slot's idle order and deadlines. REQUIRES:
  // c's slot's lock held.
  void UnparkLocked(ConnState& c);
  // Takes the connection out of s's tables (the first half of forgetting
  // it); the caller calls Drop, then closes it. REQUIRES:
  // s.mu held.
  std::shared_ptr<ConnState> EraseFromSlotLocked(Slot& s, uint64_t id);
  // Takes c out of its peer's fresh order. REQUIRES: c's slot's lock held.
  void UnlinkFreshLocked(ConnState& c);
  // The second half: the connection no longer counts against its peer and
  // the server's cap. Takes mu (unless locked: the caller holds it) only
  // when its peer's entry is to go or an accept thread waits for room.
  void Drop(ConnState& c, bool locked);
  // Takes the oldest idle connection (of peer, when given) out of every
  // table, looking at each slot's oldest; nullptr when none is idle.
  // REQUIRES: mu held, no slot lock.
  std::shared_ptr<ConnState> EvictOldestIdleLocked(const Peer* peer);
  // Takes the peer's oldest connection that waits for its first request
  // header (parked, nothing answered on it yet) out of every table; nullptr
  // when it has none. REQUIRES: mu held, no slot lock.
  std::shared_ptr<ConnState> EvictOldestFreshLocked(const Peer& peer);
  // Logs line about peer's share unless a line about that peer was logged
  // within kShareLogInterval. REQUIRES: mu held.
  void LogShareLocked(const std::string& peer, std::string_view line);
  static constexpr std::chrono::seconds kShareLogInterval{60};
  // Peers whose last share line is remembered at most.
  static constexpr size_t kShareLogPeers = 256;
  // The request workers: those not serving a stream. REQUIRES: mu held.
  size_t RequestWorkersLocked() const { return workers.size() - streaming; }
  // The handler on c flushed its answer before returning: its worker leaves
  // the request workers' count and gives its slot up.
  void BecomeStream(ConnState& c, const base::Context& request_ctx);
  // Its handler returned.
  void EndStream(ConnState& c);
  bool stopping() const { return shutting_down.load(std::memory_order_relaxed); }
  // Kept-alive connections waiting for their next request, over all slots.
  size_t IdleCount() const;
  // Waits, holding mu through lk, until a connection may be taken: shutdown,
  // a place under the cap, or an idle connection to close for it.
  void WaitForRoomLocked(std::unique_lock<std::mutex>& lk);
  // Connections a worker serves now, over all slots. REQUIRES: mu held.
  size_t HeldLocked() const;

  ServerOptions opts;
  base::Context ctx;  // parent of every request context; ended when Shutdown cuts
  int top = -1;       // the epoll set of slots without a poller
  int wake_fd = -1;   // eventfd: readable once the workers must stop
  std::vector<std::unique_ptr<Slot>> slots;

  mutable std::mutex mu;
  std::condition_variable cv;  // conns closed, held ones ended, idle ones parked
  std::atomic<bool> shutting_down{false};  // written under mu; read without it by stopping()
  // An accept thread waits for room at the cap: a connection that becomes
  // idle tells it.
  std::atomic<int> accept_waiters{0};
  std::atomic<bool> workers_stop{false};  // written under mu
  std::vector<std::shared_ptr<Listener>> listeners;
  std::vector<std::thread> accept_threads;
  std::atomic<size_t> open{0};  // connections open, over all slots
  std::unordered_map<std::string, Peer> peers;
  size_t streaming = 0;  // workers serving a stream
  // When a line about each peer's share was last logged (under mu).
  std::unordered_map<std::string, Clock::time_point> share_logged;
  uint64_t next_id = 16;  // ids below are the wake, timer and kick entries
  size_t next_slot = 0;   // the slot the next connection is entered in
  std::unordered_map<uint64_t, Worker> workers;
  size_t run_cap = 1;    // slots: workers that poll or serve short requests at most
  size_t released = 0;   // workers whose turn ran past a monitor tick
  size_t unowned = 0;    // slots without a poller
  size_t top_waiters = 0;  // workers waiting in `top`
  std::thread monitor;  // the last monitor started; joined once it ended
  bool monitor_running = false;
  std::condition_variable monitor_cv;
  // Set when the monitor sleeps or ended: the next turn wakes or starts it.
  std::atomic<bool> monitor_asleep{true};
  std::vector<std::thread> ended_workers;
  uint64_t next_worker = 0;
  // Closed connections' states waiting for an accept thread to free them
  // (at most kGraves).
  std::mutex graves_mu;
  std::vector<std::shared_ptr<ConnState>> graves;
  std::atomic<size_t> buried{0};  // graves.size(), read without the lock
};

}  // namespace http
