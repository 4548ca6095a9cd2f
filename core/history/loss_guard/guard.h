// The data-loss guard: after each write of a page it compares the page's
// data island with the baseline (the data as last accepted), decides with
// the fire rule whether data was destroyed, and then either raises a pending
// event (keeping the replaced bytes as the recover copy) or moves the
// baseline on. A pending event stays until its data is back on the page or
// the person resolves it: dismiss, restore, put-back or revert.
//
// Everything known about a page lives in its state file (StateStore); a
// Guard holds no per-page state. All work for one page runs as jobs on the
// guard's Queue under the page's history key, so a page's read-judge-write
// never interleaves: call Observe only from such a job (ObserveLater queues
// it), and CurrentEvent/Resolve (which queue their own job and wait for it)
// never from inside a guard job. The Guard must outlive its queued jobs:
// the owner settles the queue before destroying the guard.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/data/rules/read_document.h"
#include "core/data/values/value.h"
#include "core/history/loss_guard/changed_list.h"
#include "core/history/loss_guard/client_event.h"
#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/island_extractor.h"
#include "core/history/loss_guard/island_writes.h"
#include "core/history/loss_guard/job_queue.h"
#include "core/history/loss_guard/state_store.h"
#include "core/history/loss_guard/typed.h"
#include "lib/base/error.h"
#include "lib/base/shared_bytes.h"

namespace fernwick::dataguard {

// A page's version history as the guard uses it; the owner implements it
// over the version store.
class HistoryReader {
 public:
  virtual ~HistoryReader() = default;
  // Stores bytes as a kept copy; answers the new version's name.
  virtual base::Result<std::string> Keep(std::string_view bytes) = 0;
  // The bytes of the newest stored version whose content hash (SHA-256 hex)
  // differs from hash; nullopt when there is none.
  virtual std::optional<std::string> NewestDifferingFrom(std::string_view hash) = 0;
  // Marks a version so that pruning never removes it.
  virtual base::Status Pin(std::string_view version) = 0;
};

// Told after the state was written: ("raised", &event, "") when an Observe
// raised an event, ("resolved", nullptr, id) when a pending event resolved
// itself because its data is back on the page.
using NotifyFn = std::function<void(std::string_view kind, const ClientEvent* event, std::string_view id)>;

inline constexpr std::string_view kNotifyRaised = "raised";
inline constexpr std::string_view kNotifyResolved = "resolved";

// One observed write.
struct Observation {
  std::string Key;                       // the page's history key; "" skips the guard
  std::string AbsPath;                   // the page's file, for logs and the StateStore
  base::SharedBytes NewHTML;                  // the bytes after the write (shared, never copied)
  std::string NewHash;                        // Sha256Hex of NewHTML when the writer has it, else ""
  // What a pass of the writer's over NewHTML found, when it made one that
  // also saw that they hold no kMergeMarker: the rules reader's look
  // (dataapi::LookThrough), so the guard need not look through them again.
  std::optional<dataapi::PageLook> NewLook;
  std::optional<base::SharedBytes> PrevHTML;  // the bytes the write replaced; none when unknown or the page was missing
  std::string Prov;                      // kUIGestured, kUIBackground, kUIUnknown or kExternal
  bool IfMatched = false;                // If-Match named one exact version
  bool ProvenReader = false;             // the writer proved it read the current data
  bool FromPage = false;                 // the write came from the page itself
  std::shared_ptr<HistoryReader> History;  // may be null
  NotifyFn Notify;                       // may be empty
};

// An external change by somebody who did not read the page's data.
bool IsOutside(const Observation& o);

// The bytes the observations of one page may hold while they wait for the
// guard; past it a new observation folds into the newest waiting one.
inline constexpr size_t kMaxBacklogBytes = size_t{64} << 20;
// How many observations of one page may wait: each costs a whole judgment
// however small its page, so a burst of saves of a small page folds too.
inline constexpr size_t kMaxBacklogObservations = 32;
// How many pages' last judged islands the guard keeps, so that the bytes a
// save replaced are not read again when the guard judged them last time.
inline constexpr size_t kIslandCacheSize = 16;
// The page bytes the cached islands may hold on to together.
inline constexpr size_t kIslandCacheBytes = size_t{256} << 20;
// How many pages' states (and baseline islands) the guard keeps after its
// own writes, and the bytes of baseline data they may hold together: a
// state whose file still carries the guard's last write is not read and
// decoded again.
inline constexpr size_t kStateMemoSize = 16;
inline constexpr size_t kStateMemoBytes = size_t{256} << 20;
// Pages whose leftovers were swept that are remembered; past it the memory
// starts over (sweeping a page again does no harm).
inline constexpr size_t kSweptPages = 4096;

// The page bytes an observation holds.
size_t ObservationBytes(const Observation& o);
// Folds later, observed after into, into one observation: into's replaced
// bytes, later's new bytes, page, history and notify, and the least trust of
// the two (the more suspicious provenance; If-Match, proven reader and
// from-page only when both had them).
void FoldObservation(Observation& into, Observation&& later);

// The answer of Resolve; JSON keys "id", "choice", "status".
struct ResolveResult {
  std::string ID;
  std::string Choice;
  std::string Status;
  bool operator==(const ResolveResult&) const = default;
};

// A person's choice worked out against the page's current bytes: what the
// page must become. Made by PlanResolve, finished by FinishResolve once the
// owner wrote Bytes.
struct ResolvePlan {
  ResolveResult Result;                   // the answer once finished
  std::optional<std::string> Bytes;       // the page's new bytes; none when nothing is written
  std::optional<dataapi::Value> Island;   // the page's island once Bytes are written
};

// The choices of Resolve and the statuses a page's events end in.
inline constexpr std::string_view kChoiceDismiss = "dismiss";
inline constexpr std::string_view kChoiceRestore = "restore";
inline constexpr std::string_view kChoicePutBack = "put-back";
inline constexpr std::string_view kChoiceRevert = "revert";
inline constexpr std::string_view kStatusPending = "pending";
inline constexpr std::string_view kStatusRestored = "restored";
inline constexpr std::string_view kStatusDismissed = "dismissed";
inline constexpr std::string_view kStatusPutBack = "put-back";
inline constexpr std::string_view kStatusReverted = "reverted";

// The resolution as a JSON object.
json::Value ResolveResultJSON(const ResolveResult& r);
// A new event id: a random version-4 UUID in lower case.
base::Result<std::string> NewEventID();
// Milliseconds since the Unix epoch by the system clock.
int64_t UnixMillisNow();

class Guard {
 public:
  using Clock = std::function<int64_t()>;
  // Reads the page's current bytes.
  using ReadFn = std::function<base::Result<std::string>()>;
  // Writes bytes as the page's new content.
  using WriteFn = std::function<base::Status(std::string_view bytes)>;

  // A guard over store and ext with its own fresh Queue; now answers Unix
  // milliseconds. REQUIRES: ext is not null.
  Guard(StateStore store, std::shared_ptr<const Extractor> ext, Clock now = UnixMillisNow);
  // Waits for the work queued on the guard's queue before it goes away.
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // Replaces the guard's queue with one the owner shares; null is ignored.
  void SetQueue(std::shared_ptr<Queue> queue);
  // The queue the guard's work runs on.
  std::shared_ptr<Queue> queue() const;
  // Sends the guard's and its state store's log lines to log instead of
  // standard error. Call before the guard is used.
  void SetLog(LogFn log);
  // The state store (the owner reads LastSeenHash through it).
  const StateStore& store() const { return store_; }

  // Judges one write (see the file comment); answers the client event only
  // when this call raised one. Run only as a job under o.Key.
  base::Result<std::optional<ClientEvent>> Observe(const Observation& o);
  // Queues Observe(o) under o.Key and returns at once (an empty key is only
  // logged). Results reach the caller through o.Notify; failures are logged.
  // A page's waiting observations hold at most kMaxBacklogBytes (or one
  // observation, when that alone is larger) and are at most
  // kMaxBacklogObservations: past either, o folds into the newest waiting
  // one.
  void ObserveLater(Observation o);
  // The bytes held by the page's observations that wait for the guard.
  size_t BacklogBytes(std::string_view key) const;
  // How many of the page's observations wait for the guard.
  size_t BacklogObservations(std::string_view key) const;
  // Replaces kMaxBacklogBytes (tests fold small pages).
  void SetBacklogLimit(size_t bytes);
  // The content hash of the bytes the guard last judged for the page, or ""
  // when none is known or the state cannot be read.
  std::string SeenHash(std::string_view key, std::string_view path) const;

  // The pending event of the page as the page sees it, after every queued
  // job of the page; nullopt when none (also for a missing file). May mark
  // an event whose data is back as "restored" and seed a missing baseline.
  base::Result<std::optional<ClientEvent>> CurrentEvent(std::string_view key, std::string_view path,
                                                        const ReadFn& read);
  // Carries out choice (dismiss, restore, put-back, revert) for the pending
  // event id ("" matches any) on the page whose bytes are current; write may
  // be empty. Errors: the fixed errors of guard_errors.h, possibly wrapped,
  // or the failures of write and of the state store.
  base::Result<ResolveResult> Resolve(std::string_view key, std::string_view path, std::string_view id,
                                      std::string_view choice, std::string current, const WriteFn& write);
  // The first half of Resolve, for an owner that writes the page under its
  // own lock: after the page's queued jobs, works out choice for the pending
  // event id against current. A dismissal is finished here (no Bytes); else
  // nothing is written until FinishResolve.
  base::Result<ResolvePlan> PlanResolve(std::string_view key, std::string_view path, std::string_view id,
                                        std::string_view choice, const std::string& current);
  // The second half: queues the job that clears the event after plan.Bytes
  // were written and returns at once; Wait() on the answer blocks until that
  // job ran. Queue it before the page can be written again, so that no later
  // write is judged before it.
  class Finishing {
   public:
    base::Result<ResolveResult> Wait();

   private:
    friend class Guard;
    std::future<base::Result<ResolveResult>> answer_;
  };
  Finishing FinishResolve(std::string_view key, std::string_view path, ResolvePlan plan);

 private:
  struct Judged;

  void Log(std::string_view line) const;
  // Runs job under key on the queue and waits until it ends (also when it throws).
  void RunAndWait(const std::string& key, const std::function<void()>& job);
  Destruction Classify(const dataapi::Value& before, const dataapi::Value& after) const;
  // The baseline of island, written afresh.
  Baseline BaselineOf(const dataapi::Value& island) const;
  struct Loaded;
  // BaselineOf(island), copying the unchanged elements of long lists from
  // the write of loaded's baseline when loaded remembers it. What this write
  // leaves becomes loaded.writes when kept (the island the state keeps as
  // its baseline's) is island; otherwise loaded.writes is dropped.
  Baseline BaselineReusing(const dataapi::Value& island, const std::shared_ptr<const dataapi::Value>& kept,
                           Loaded& loaded) const;
  // Seeds loaded's baseline from island when it holds data (kept as in
  // BaselineReusing) and clears the pending UI work flag.
  void SeedBlind(Loaded& loaded, const dataapi::Value& island,
                 const std::shared_ptr<const dataapi::Value>& kept) const;
  // The island of bytes, or null (logging the failure) when it cannot be read.
  dataapi::Value ExtractOrNull(std::string_view path, std::string_view bytes) const;
  Judged Judge(const Observation& o, const State& st, const dataapi::Value& base, const dataapi::Value& cur,
               const Destruction& d) const;
  bool CaptureRecover(std::string_view new_hash, const Observation& o) const;
  bool PinReplaced(std::string_view new_hash, const Observation& o) const;
  base::Result<std::optional<ClientEvent>> Raise(const Observation& o, Loaded& loaded,
                                                 std::shared_ptr<const dataapi::Value> base,
                                                 const dataapi::Value& cur, const Destruction& d, const Judged& j,
                                                 const std::string& new_hash);
  base::Result<std::optional<ClientEvent>> FollowPending(
      const Observation& o, Loaded& loaded, std::shared_ptr<const dataapi::Value> base,
      const std::shared_ptr<const base::Result<std::optional<dataapi::Value>>>& extracted,
      const std::string& new_hash);
  base::Result<std::optional<ClientEvent>> CurrentEventJob(std::string_view key, std::string_view path,
                                                           std::string_view bytes);
  base::Result<ResolvePlan> PlanJob(std::string_view key, std::string_view path, std::string_view id,
                                    std::string_view choice, const std::string& current);
  base::Result<ResolveResult> FinishJob(std::string_view key, std::string_view path, const ResolvePlan& plan);
  void ClearEvent(State& st, const std::optional<dataapi::Value>& island, std::string_view status,
                  bool dismissal) const;

  // The observations of one page that wait for the guard.
  struct Backlog {
    std::deque<Observation> waiting;
    size_t bytes = 0;
  };
  // A page's island as last read from its bytes (shared with the
  // observation that brought them, not copied).
  using IslandRead = std::shared_ptr<const base::Result<std::optional<dataapi::Value>>>;
  struct CachedIsland {
    std::string key;
    base::SharedBytes bytes;
    IslandRead island;
    bool as_new = false;  // judged as a save's new bytes
    std::shared_ptr<const TypedLeaves> leaves;  // IndexTypedLeaves of the island, once made
    // What reading a later version of the page from this one needs, or null.
    std::shared_ptr<const dataapi::ListRecord> record;
    // An island read from an earlier one: the change, and that island.
    std::optional<ListSplice> splice;
    std::weak_ptr<const base::Result<std::optional<dataapi::Value>>> from;
    // The facts of the changed list, once made; moved on to the island read
    // from this one.
    std::shared_ptr<ListFacts> facts;
    // The memory the entry holds on to.
    size_t Bytes() const;
  };
  // An island read from the one the baseline holds, as the quick judgement
  // of a save needs it.
  struct Derived {
    ListSplice splice;
    std::shared_ptr<ListFacts> facts;
  };

  // A page's state as the guard last wrote it, with the island its baseline
  // holds (null: decode the baseline's data).
  struct Loaded {
    State st;
    std::shared_ptr<const dataapi::Value> base;
    std::optional<WrittenState> ours;  // the file still holds the guard's last write
    // What writing the baseline's data left (its island is base), or null.
    std::shared_ptr<const IslandWrites> writes;
  };
  struct MemoState {
    std::string key;
    WrittenState written;
    State st;
    std::shared_ptr<const dataapi::Value> base;
    std::shared_ptr<const IslandWrites> writes;
  };
  // The page's state: the remembered one while the file is the guard's own
  // last write (taken out of the memo), else read from the file.
  base::Result<Loaded> LoadState(std::string_view key, std::string_view path);
  // Writes st and remembers it with the island base its baseline holds and
  // what writing that island left (kept only when its island is base).
  base::Status StoreState(std::string_view key, std::string_view path, State st,
                          std::shared_ptr<const dataapi::Value> base, const std::optional<WrittenState>& ours,
                          std::shared_ptr<const IslandWrites> writes = nullptr);

  // Runs the oldest waiting observation of key (a queued job).
  void ObserveNext(const std::string& key);
  // Removes what a write of the page's guard files left when the process
  // ended mid-write, once per page while this guard runs; call from the
  // page's jobs only (no other write of those files is under way then).
  void SweepOnce(std::string_view key, std::string_view path);
  // The island of bytes, read at most once while it stays in the cache;
  // as_new when they are an observation's new bytes. When the bytes before
  // them are given and their island is cached with a record, it is read
  // from that island where it can be.
  IslandRead IslandOf(std::string_view key, const base::SharedBytes& bytes, bool as_new,
                      const base::SharedBytes* before = nullptr, const dataapi::PageLook* look = nullptr) const;
  // The cache's entry of island, or null. REQUIRES: mu_ is held.
  CachedIsland* EntryOf(const IslandRead& island) const;
  // The change island was read with, when it was read from the island base
  // (with the facts of its list, made now if need be); else nullopt.
  std::optional<Derived> DerivedFrom(const IslandRead& island, const dataapi::Value* base) const;
  // IndexTypedLeaves of an island that IslandOf answered, made at most once
  // while the island stays in the cache; null when it holds no island.
  std::shared_ptr<const TypedLeaves> LeavesOf(
      const std::shared_ptr<const base::Result<std::optional<dataapi::Value>>>& island) const;

  StateStore store_;
  std::shared_ptr<const Extractor> ext_;
  Clock now_;
  mutable std::mutex mu_;  // guards queue_, log_, backlogs_, backlog_limit_, islands_, states_ and swept_
  std::shared_ptr<Queue> queue_;
  LogFn log_;
  std::map<std::string, Backlog, std::less<>> backlogs_;
  size_t backlog_limit_ = kMaxBacklogBytes;
  mutable std::deque<CachedIsland> islands_;  // newest last, at most kIslandCacheSize
  std::deque<MemoState> states_;               // newest last, at most kStateMemoSize
  std::unordered_set<std::string> swept_;      // pages swept; at most kSweptPages, guarded by mu_
};

}  // namespace fernwick::dataguard
