// ServerImpl: the inside of a Server (server.h), the epoll set of idle
// connections, the worker pool that serves ready ones, and the accept threads.
//
// Every connection is in `conns` from its accept until it closes or a
// handler takes it over, and counts against its peer's share in `peers`. A
// parked connection waits in the epoll set (armed once: one worker gets it).
// One kept alive between requests has its place in the idle order (`idle`
// and its peer's own, lists linked through the connection: parking and
// taking allocate nothing), the first to close under pressure, and since
// every idle connection waits as long, that order is also the order of
// their deadlines; any other parked one has its deadline in `deadlines`. A
// held one is served by the worker that took it.
// A connection is in the epoll set, edge-triggered, from its adoption until
// it closes: parking and taking it make no system call. An event for a
// parked connection hands it to the worker that saw it; one for a held
// connection tells its worker that bytes came meanwhile (it serves again
// instead of parking), and a hang-up ends its handler's request context.
// Workers wait in epoll_wait themselves, so the thread that sees a
// connection ready is the one that serves it; while no other worker waits,
// one wait takes up to kBatch ready connections, served one after another. A worker whose turn becomes
// a stream or runs past a monitor tick hands the ones it has not started
// back to the epoll set, where other workers take them. At most `run_cap` workers (one
// per core) poll or serve short requests at once: more would only take turns
// on the cores and wake each other. A worker whose handler flushed its answer
// before returning serves a stream: it leaves the request workers' count
// (`streaming`) until the handler returns. A worker whose handler runs past
// a tick of the monitor (`released`) leaves the running count, so that
// another one polls meanwhile.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/intrusive/list.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <atomic>
#include <condition_variable>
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
  // The epoll entries of the wake and timer descriptors; connection ids
  // start above them.
  static constexpr uint64_t kWakeId = 1;
  static constexpr uint64_t kTimerId = 2;
  using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

  enum class State {
    kParked,   // in the epoll set, waiting for bytes
    kHeld,     // a worker serves it
    kWatched,  // a handler runs; the epoll set only watches for the peer's hang-up
  };

  struct Peer;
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
    Clock::time_point deadline{};  // while parked; {} for none
    IdleHook idle_hook;       // while idle: its place in `idle`
    IdleHook peer_idle_hook;  // and in its peer's idle order
    base::Context request_ctx;     // while watched or streaming
    bool streaming = false;        // its handler flushed before returning
    bool event_pending = false;    // while held: an event came for it
    bool hung_up = false;          // the peer hung up (seen by the epoll set)
    std::string peer;              // the peer it counts against
    Peer* peer_entry = nullptr;    // its entry in `peers`
    uint64_t worker = 0;           // while held: the worker serving it
  };
  using IdleList = boost::intrusive::list<ConnState, boost::intrusive::member_hook<ConnState, IdleHook, &ConnState::idle_hook>>;
  using PeerIdleList =
      boost::intrusive::list<ConnState, boost::intrusive::member_hook<ConnState, IdleHook, &ConnState::peer_idle_hook>>;
  // One worker thread.
  struct Worker {
    std::thread thread;
    uint64_t serving = 0;   // the turn it serves now (0: polling)
    uint64_t seen = 0;      // the turn the monitor saw at its last tick
    bool released = false;  // its turn ran past a tick: not counted as running
    bool streaming = false;  // its handler serves a stream
    // Ready connections it took with the one it serves, to serve next.
    std::vector<std::shared_ptr<ConnState>> queue;
  };
  // One peer's connections.
  struct Peer {
    size_t open = 0;
    PeerIdleList idle;  // its idle ones, oldest first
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
  // Waits for ready connections and serves them until told to stop.
  void WorkerLoop(uint64_t wid);
  // Starts one more worker. REQUIRES: mu held.
  bool SpawnWorkerLocked();
  // True when no worker polls and one more may run. REQUIRES: mu held.
  bool WantWorkerLocked() const {
    return waiting == 0 && RequestWorkersLocked() < opts.max_workers && RunningLocked() < run_cap;
  }
  // Releases workers whose turn ran past a tick, starting a poller in their
  // stead; it ticks only while a turn other than a stream runs, and ends
  // after worker_idle_time without one.
  void MonitorLoop();
  // Starts the monitor unless it runs. REQUIRES: mu held.
  void StartMonitorLocked();
  // Takes the threads of workers that ended, to be joined without mu.
  std::vector<std::thread> ReapLocked();
  // Closes the parked connections whose deadline passed.
  void SweepDeadlines();
  // Arms the sweep timer when a first deadline appears. REQUIRES: mu held.
  void ArmTimerLocked();

  // One connection's life on a worker (server_conn.cc): reads and answers
  // requests while bytes are there, then closes it, or gives the deadline
  // it is to be parked with (Clock::time_point{} for none). Request contexts
  // are children of turns, the worker's own child of ctx, so that starting
  // and ending one touches no state the other workers share.
  std::optional<Clock::time_point> Serve(const std::shared_ptr<ConnState>& c, const base::Context& turns);
  // Serves the request whose header c's parser holds.
  enum class After { kNext = 0, kClose = 2, kLinger = 3 };
  After ServeRequest(const std::shared_ptr<ConnState>& c, bool& hijacked, const base::Context& turns);
  // Puts a held (or watched) connection back in the epoll set; false when
  // the server stops: it was forgotten and the caller closes it.
  // REQUIRES: mu held.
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
  // Ready connections one worker takes from one wait at most.
  static constexpr int kBatch = 8;
  // What a served connection's wait hook is given: the worker serving it,
  // whose queue goes back to the epoll set before the connection waits for
  // its peer (a slow reader holds up no other connection).
  struct WaitHookArg {
    ServerImpl* server = nullptr;
    uint64_t wid = 0;
    std::atomic<bool> queued{false};  // the worker may have a queue
  };
  static void OnConnWait(void* arg);
  // Puts the connections worker w took but has not started back in the
  // epoll set, each ready again at once for another worker. REQUIRES: mu
  // held.
  void HandBackLocked(Worker& w);
  // The monitor's tick: a turn still running at two ticks is released.
  static constexpr std::chrono::milliseconds kMonitorTick{5};
  // Enters the connection's fd in the epoll set. REQUIRES: mu held.
  void AddLocked(const ConnState& c, uint32_t events);
  // Enters c in the idle order. REQUIRES: mu held.
  void IdleLocked(ConnState& c);
  // Takes a parked c out of the idle order and the deadlines. REQUIRES: mu
  // held.
  void UnparkLocked(ConnState& c);
  // Takes the connection out of every table; the caller closes it.
  // REQUIRES: mu held.
  std::shared_ptr<ConnState> EraseLocked(uint64_t id);
  // Takes the oldest idle connection (of peer, when given) out of every
  // table; nullptr when none is idle. REQUIRES: mu held.
  std::shared_ptr<ConnState> EvictOldestIdleLocked(const Peer* peer);
  // The request workers: those not serving a stream. REQUIRES: mu held.
  size_t RequestWorkersLocked() const { return workers.size() - streaming; }
  // The workers that poll or serve short requests. REQUIRES: mu held.
  size_t RunningLocked() const { return workers.size() - streaming - released; }
  // The handler on c flushed its answer before returning: its worker leaves
  // the request workers' count, and another one is started when none waits.
  void BecomeStream(ConnState& c, const base::Context& request_ctx);
  // Its handler returned.
  void EndStream(ConnState& c);
  bool stopping() const { return shutting_down.load(std::memory_order_relaxed); }
  // Takes mu for a request's few table updates: tries for a moment before
  // sleeping, since a worker holds it far shorter than a sleep and a wake
  // take. Pair with std::lock_guard(mu, std::adopt_lock).
  void LockBriefly() const;

  ServerOptions opts;
  base::Context ctx;  // parent of every request context; ended when Shutdown cuts
  int ep = -1;        // the epoll set
  int wake_fd = -1;   // eventfd: readable once the workers must stop
  int timer_fd = -1;  // timerfd: the deadline sweep's tick

  mutable std::mutex mu;
  std::condition_variable cv;  // conns, held and workers changed
  std::atomic<bool> shutting_down{false};  // written under mu; read without it by stopping()
  bool workers_stop = false;
  bool timer_armed = false;
  std::vector<std::shared_ptr<Listener>> listeners;
  std::vector<std::thread> accept_threads;
  std::unordered_map<uint64_t, std::shared_ptr<ConnState>> conns;
  std::set<std::pair<Clock::time_point, uint64_t>> deadlines;
  IdleList idle;  // kept-alive parked connections, oldest first
  std::unordered_map<std::string, Peer> peers;
  size_t streaming = 0;  // workers serving a stream
  bool peer_refusal_logged = false;
  uint64_t next_id = 16;  // ids below are the wake and timer entries
  size_t held = 0;        // connections a worker serves now
  std::unordered_map<uint64_t, Worker> workers;
  size_t run_cap = 1;    // workers that poll or serve short requests at most
  size_t released = 0;   // workers whose turn ran past a monitor tick
  uint64_t next_turn = 0;
  std::thread monitor;  // the last monitor started; joined once it ended
  bool monitor_running = false;
  std::condition_variable monitor_cv;
  bool monitor_asleep = false;  // waits for a first held connection, no tick
  std::vector<std::thread> ended_workers;
  size_t waiting = 0;  // workers not serving a connection
  uint64_t next_worker = 0;
};

}  // namespace http
