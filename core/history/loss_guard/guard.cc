// Observing writes: seeding and normalising the baseline, judging a write
// against it, raising an event, bookkeeping after writes that do not fire,
// and following a pending event until its data comes back.
#include "core/history/loss_guard/guard.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <set>

#include <fmt/core.h>

#include "core/data/rules/changed_read.h"
#include "core/data/values/value.h"
#include "core/history/loss_guard/codec_rows.h"
#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/island_decode.h"
#include "core/history/loss_guard/measures.h"
#include "lib/base/crypto.h"
#include "lib/base/pass_times.h"
#include "lib/base/random_bytes.h"
#include "lib/base/utf8.h"
#include "lib/json/writer.h"

namespace fernwick::dataguard {
namespace {

using dataapi::Value;

constexpr std::string_view kNullData = "null";

// The island of an optional extraction result; null for none.
Value OrNull(std::optional<Value> v) { return v ? std::move(*v) : Value(); }

// The content hash of page bytes.
std::string ContentHash(std::string_view bytes) { return base::Sha256Hex(bytes); }

LossSummary SummaryOf(std::string_view prov, const Destruction& d) {
  LossSummary s;
  s.Provenance = std::string(prov);
  s.DestroyedAtoms = d.DestroyedLeaves + d.RemovedItems + d.ItemWipes + d.HugeWipes;
  s.RemovedItems = d.RemovedItems;
  s.ModifiedAtoms = d.ModifiedAtoms;
  s.Paths.assign(d.Paths.begin(), d.Paths.begin() + std::min(d.Paths.size(), kMaxSummaryPaths));
  return s;
}

// Whether the recoverable data is still not on the page.
bool StillLost(const Destruction& d) { return d.AnyDestruction || d.ModifiedAtoms > 0 || d.PlaceholderResets > 0; }

}  // namespace

// The fire decision for one write and the outside verdict behind it.
struct Guard::Judged {
  bool fire = false;
  std::optional<OutsideVerdict> verdict;
};

bool IsOutside(const Observation& o) { return o.Prov == kExternal && !o.FromPage && !o.ProvenReader; }

size_t ObservationBytes(const Observation& o) { return o.NewHTML.size() + (o.PrevHTML ? o.PrevHTML->size() : 0); }

namespace {

// How much a provenance asks of the guard: a fold keeps the larger.
int Suspicion(std::string_view prov) {
  if (prov == kExternal) return 3;
  if (prov == kUIBackground) return 2;
  if (prov == kUIUnknown) return 1;
  return 0;
}

}  // namespace

void FoldObservation(Observation& into, Observation&& later) {
  if (Suspicion(later.Prov) >= Suspicion(into.Prov)) into.Prov = std::move(later.Prov);
  into.IfMatched = into.IfMatched && later.IfMatched;
  into.ProvenReader = into.ProvenReader && later.ProvenReader;
  into.FromPage = into.FromPage && later.FromPage;
  into.AbsPath = std::move(later.AbsPath);
  into.NewHTML = std::move(later.NewHTML);
  into.NewHash = std::move(later.NewHash);
  into.NewLook = later.NewLook;
  if (later.History) into.History = std::move(later.History);
  if (later.Notify) into.Notify = std::move(later.Notify);
}

json::Value ResolveResultJSON(const ResolveResult& r) {
  json::Object o;
  o.Set("id", json::Value(r.ID));
  o.Set("choice", json::Value(r.Choice));
  o.Set("status", json::Value(r.Status));
  return json::Value(std::move(o));
}

base::Result<std::string> NewEventID() {
  std::string b = base::RandomBytes(16);
  if (b.size() != 16) return base::Fail("dataguard: the secure random source failed");
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[static_cast<unsigned char>(b[i]) >> 4]);
    out.push_back(kHex[static_cast<unsigned char>(b[i]) & 0x0F]);
  }
  return out;
}

int64_t UnixMillisNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Guard::Guard(StateStore store, std::shared_ptr<const Extractor> ext, Clock now)
    : store_(std::move(store)), ext_(std::move(ext)), now_(std::move(now)), queue_(std::make_shared<Queue>()) {}

Guard::~Guard() { queue()->Settle(); }

void Guard::SetQueue(std::shared_ptr<Queue> queue) {
  if (queue == nullptr) return;
  std::lock_guard lock(mu_);
  queue_ = std::move(queue);
}

std::shared_ptr<Queue> Guard::queue() const {
  std::lock_guard lock(mu_);
  return queue_;
}

void Guard::SetLog(LogFn log) {
  store_.SetLog(log);
  std::lock_guard lock(mu_);
  log_ = std::move(log);
}

void Guard::Log(std::string_view line) const {
  LogFn log;
  {
    std::lock_guard lock(mu_);
    log = log_;
  }
  if (log) {
    log(line);
  } else {
    fmt::print(stderr, "{}\n", line);
  }
}

std::string Guard::SeenHash(std::string_view key, std::string_view path) const {
  if (key.empty()) return "";
  // The guard's own last write, when the file still holds it.
  if (auto stamp = store_.Stamp(key, path); stamp && *stamp) {
    std::lock_guard lock(mu_);
    for (const MemoState& m : states_) {
      if (m.key == key && m.written.stamp == **stamp) return m.st.LastSeenHash;
    }
  }
  auto st = store_.Read(key, path);
  return st ? st->LastSeenHash : "";
}

void Guard::ObserveLater(Observation o) {
  if (o.Key.empty()) {
    (void)Observe(o);
    return;
  }
  std::string key = o.Key;
  {
    std::lock_guard lock(mu_);
    Backlog& b = backlogs_[key];
    const size_t add = ObservationBytes(o);
    if (!b.waiting.empty() && (b.bytes + add > backlog_limit_ || b.waiting.size() >= kMaxBacklogObservations)) {
      Observation& last = b.waiting.back();
      b.bytes -= ObservationBytes(last);
      FoldObservation(last, std::move(o));
      b.bytes += ObservationBytes(last);
      return;  // the job queued for last runs the folded observation
    }
    b.waiting.push_back(std::move(o));
    b.bytes += add;
  }
  queue()->Do(key, [this, key] { ObserveNext(key); });
}

void Guard::SweepOnce(std::string_view key, std::string_view path) {
  {
    std::lock_guard lock(mu_);
    if (swept_.contains(std::string(key))) return;
    if (swept_.size() >= kSweptPages) swept_.clear();
    swept_.emplace(key);
  }
  auto removed = store_.RemoveLeftovers(key, path);
  if (!removed) {
    Log(fmt::format("dataguard: could not remove unfinished guard files of {}: {}", path, removed.error().message()));
  } else if (*removed > 0) {
    Log(fmt::format("dataguard: removed {} unfinished guard file(s) of {}", *removed, path));
  }
}

void Guard::ObserveNext(const std::string& key) {
  Observation o;
  {
    std::lock_guard lock(mu_);
    auto it = backlogs_.find(key);
    if (it == backlogs_.end() || it->second.waiting.empty()) return;
    it->second.bytes -= ObservationBytes(it->second.waiting.front());
    o = std::move(it->second.waiting.front());
    it->second.waiting.pop_front();
    if (it->second.waiting.empty()) backlogs_.erase(it);
  }
  if (auto r = Observe(o); !r) {
    Log(fmt::format("dataguard: could not judge a write of {}: {}", o.AbsPath, r.error().message()));
  }
}

void Guard::SetBacklogLimit(size_t bytes) {
  std::lock_guard lock(mu_);
  backlog_limit_ = bytes;
}

size_t Guard::BacklogBytes(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = backlogs_.find(key);
  return it == backlogs_.end() ? 0 : it->second.bytes;
}

size_t Guard::BacklogObservations(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = backlogs_.find(key);
  return it == backlogs_.end() ? 0 : it->second.waiting.size();
}

size_t Guard::CachedIsland::Bytes() const {
  return bytes.size() + (leaves ? leaves->Bytes() : 0) + (record ? dataapi::RecordBytes(*record) : 0) +
         (facts ? facts->Bytes() : 0);
}

namespace {
base::PassTime island_pass("guard.island");
base::PassTime observe_pass("guard.observe");
}  // namespace

Guard::IslandRead Guard::IslandOf(std::string_view key, const base::SharedBytes& bytes, bool as_new,
                                  const base::SharedBytes* before, const dataapi::PageLook* look) const {
  base::TimedPass timed(island_pass);
  auto same_bytes = [](const base::SharedBytes& a, const base::SharedBytes& b) {
    return a.size() == b.size() && (a.data() == b.data() || a.view() == b.view());
  };
  IslandRead earlier;
  std::shared_ptr<const dataapi::ListRecord> earlier_record;
  {
    std::lock_guard lock(mu_);
    for (CachedIsland& c : islands_) {
      if (c.key == key && same_bytes(c.bytes, bytes)) {
        c.as_new = c.as_new || as_new;
        return c.island;
      }
    }
    for (const CachedIsland& c : islands_) {
      if (before != nullptr && c.key == key && c.record != nullptr && *c.island && **c.island &&
          same_bytes(c.bytes, *before)) {
        earlier = c.island;
        earlier_record = c.record;
      }
    }
  }
  CachedIsland made{std::string(key), bytes, nullptr, as_new};
  if (earlier != nullptr) {
    if (auto changed = ext_->ExtractChanged(*earlier_record, before->view(), ***earlier, bytes.view())) {
      made.island = std::make_shared<const base::Result<std::optional<Value>>>(std::move(changed->island));
      made.record = std::move(changed->record);
      made.splice = std::move(changed->splice);
      made.from = earlier;
    }
  }
  if (made.island == nullptr) {
    RecordedIsland read = look != nullptr ? ext_->ExtractRecordedLooked(bytes.view(), *look, /*merge=*/false)
                                          : ext_->ExtractRecorded(bytes.view());
    // Read whole, the island still shares the items its list holds in front
    // and at the end with the island before it, as a changed read would.
    if (earlier != nullptr && read.record != nullptr && read.island && *read.island &&
        dataapi::RecordKey(*read.record) == dataapi::RecordKey(*earlier_record)) {
      made.splice = ShareUnchanged(***earlier, **read.island, dataapi::RecordKey(*read.record));
      if (made.splice) made.from = earlier;
    }
    made.island = std::make_shared<const base::Result<std::optional<Value>>>(std::move(read.island));
    made.record = std::move(read.record);
  }
  IslandRead island = made.island;
  std::lock_guard lock(mu_);
  if (made.splice) {
    // The facts of the earlier list move on with the change.
    if (CachedIsland* c = EntryOf(earlier); c != nullptr && c->facts != nullptr) {
      made.facts = std::move(c->facts);
      made.facts->Apply(SplicedList(***earlier, made.splice->key)->list(),
                        SplicedList(***island, made.splice->key)->list(), *made.splice);
    }
  }
  // A page keeps the island of the newest bytes judged as its new bytes
  // (the next save's replaced bytes) besides the one made now.
  size_t keep = islands_.size();  // the newest entry judged as new bytes
  for (size_t i = 0; i < islands_.size(); ++i) {
    if (islands_[i].key == key && islands_[i].as_new) keep = i;
  }
  std::deque<CachedIsland> kept;
  for (size_t i = 0; i < islands_.size(); ++i) {
    if (islands_[i].key != key || i == keep) kept.push_back(std::move(islands_[i]));
  }
  islands_ = std::move(kept);
  islands_.push_back(std::move(made));
  size_t held = 0;
  for (const CachedIsland& c : islands_) held += c.Bytes();
  while (islands_.size() > kIslandCacheSize || (islands_.size() > 1 && held > kIslandCacheBytes)) {
    held -= islands_.front().Bytes();
    islands_.pop_front();
  }
  return island;
}

Guard::CachedIsland* Guard::EntryOf(const IslandRead& island) const {
  if (island == nullptr) return nullptr;
  for (CachedIsland& c : islands_) {
    if (c.island == island) return &c;
  }
  return nullptr;
}

std::shared_ptr<const TypedLeaves> Guard::LeavesOf(const IslandRead& island) const {
  if (island == nullptr || !*island || !**island) return nullptr;
  const Value& value = ***island;
  const Value* tracked = nullptr;
  std::optional<ListSplice> splice;
  std::shared_ptr<const TypedLeaves> earlier;
  {
    std::lock_guard lock(mu_);
    if (const CachedIsland* entry = EntryOf(island)) {
      if (entry->leaves) return entry->leaves;
      // The list a record follows is indexed item by item, so that the
      // index of the next version is made from this one.
      if (entry->record != nullptr) tracked = SplicedList(value, dataapi::RecordKey(*entry->record));
      if (entry->splice) {
        const CachedIsland* from = EntryOf(entry->from.lock());
        if (from != nullptr && from->leaves) {
          earlier = from->leaves;
          splice = entry->splice;
        }
      }
    }
  }
  const Value* list = splice ? SplicedList(value, splice->key) : nullptr;
  auto leaves = list != nullptr ? IndexTypedLeavesChanged(value, *list, *earlier, splice->at, splice->removed)
                                : IndexTypedLeaves(value, tracked);
  std::lock_guard lock(mu_);
  if (CachedIsland* entry = EntryOf(island)) entry->leaves = leaves;
  return leaves;
}

std::optional<Guard::Derived> Guard::DerivedFrom(const IslandRead& island, const Value* base) const {
  Derived out;
  {
    std::lock_guard lock(mu_);
    const CachedIsland* entry = EntryOf(island);
    if (entry == nullptr || !entry->splice) return std::nullopt;
    IslandRead from = entry->from.lock();
    if (from == nullptr || !*from || !**from || &***from != base) return std::nullopt;
    out.splice = *entry->splice;
    out.facts = entry->facts;
  }
  if (out.facts == nullptr) {
    const Value* list = SplicedList(***island, out.splice.key);
    if (list == nullptr) return std::nullopt;
    out.facts = std::make_shared<ListFacts>(list->list());
    std::lock_guard lock(mu_);
    if (CachedIsland* entry = EntryOf(island)) entry->facts = out.facts;
  }
  return out;
}

namespace {

// Whether the island reads back equal from the JSON its baseline stores
// (valid UTF-8 throughout, no missing value, numbers written as a script
// prints them), so that it can stand in for decoding that JSON.
bool RoundTrips(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
    case Value::Kind::kBool:
      return true;
    case Value::Kind::kMissing:
      return false;
    case Value::Kind::kNumber:
      return std::isfinite(v.number().value) &&
             (v.number().text.empty() || v.number().text == json::ScriptNumberText(v.number().value));
    case Value::Kind::kText:
      return base::ValidUTF8(v.text());
    case Value::Kind::kList:
      return std::all_of(v.list().begin(), v.list().end(), RoundTrips);
    case Value::Kind::kObject:
      return std::all_of(v.object().Members().begin(), v.object().Members().end(),
                         [](const dataapi::Member& m) { return base::ValidUTF8(m.key) && RoundTrips(m.value); });
  }
  return false;
}

// RoundTrips(island) for an island whose list under s.key shares every item
// but the changed ones with an island that round-trips.
bool RoundTripsBut(const Value& island, const ListSplice& s) {
  auto others = [&](const Value& v, std::string_view skip) {
    const auto& members = v.object().Members();
    return std::all_of(members.begin(), members.end(), [&](const dataapi::Member& m) {
      return base::ValidUTF8(m.key) && (m.key == skip || RoundTrips(m.value));
    });
  };
  const Value* data = island.object().Get(kIslandDataKey);
  const dataapi::List& items = SplicedList(island, s.key)->list();
  const auto first = items.begin() + static_cast<ptrdiff_t>(s.at);
  return others(island, kIslandDataKey) && others(*data, s.key) &&
         std::all_of(first, first + static_cast<ptrdiff_t>(s.added), RoundTrips);
}

// What a remembered state holds: its data, what writing it left and the
// state file's bytes.
size_t MemoBytes(const State& st, const IslandWrites* writes, const WrittenState& written) {
  return (st.Base ? st.Base->Data.size() : 0) + (st.Pending ? st.Pending->RecoverableData.size() : 0) +
         (writes != nullptr ? writes->Bytes() : 0) + (written.bytes != nullptr ? written.bytes->size() : 0);
}

}  // namespace

base::Result<Guard::Loaded> Guard::LoadState(std::string_view key, std::string_view path) {
  auto stamp = TRY(store_.Stamp(key, path));
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(states_.begin(), states_.end(), [&](const MemoState& m) { return m.key == key; });
    if (it != states_.end()) {
      MemoState m = std::move(*it);
      states_.erase(it);
      if (stamp && m.written.stamp == *stamp)
        return Loaded{std::move(m.st), std::move(m.base), std::move(m.written), std::move(m.writes)};
    }
  }
  return Loaded{TRY(store_.Read(key, path)), nullptr, std::nullopt, nullptr};
}

base::Status Guard::StoreState(std::string_view key, std::string_view path, State st, std::shared_ptr<const Value> base,
                               const std::optional<WrittenState>& ours, std::shared_ptr<const IslandWrites> writes) {
  WrittenState written = TRY(store_.WriteStamped(key, path, st, ours));
  if (!st.Base) base = nullptr;
  if (writes != nullptr && (base == nullptr || writes->island != base || writes->data_size != st.Base->Data.size())) {
    writes = nullptr;
  }
  std::lock_guard lock(mu_);
  std::erase_if(states_, [&](const MemoState& m) { return m.key == key; });
  states_.push_back(MemoState{std::string(key), std::move(written), std::move(st), std::move(base), std::move(writes)});
  size_t held = 0;
  for (const MemoState& m : states_) held += MemoBytes(m.st, m.writes.get(), m.written);
  while (!states_.empty() && (states_.size() > kStateMemoSize || held > kStateMemoBytes)) {
    held -= MemoBytes(states_.front().st, states_.front().writes.get(), states_.front().written);
    states_.pop_front();
  }
  return {};
}

void Guard::RunAndWait(const std::string& key, const std::function<void()>& job) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  queue()->Do(key, [&] {
    // Signals on every way out, also when job throws.
    struct Signal {
      std::mutex& m;
      std::condition_variable& cv;
      bool& done;
      ~Signal() {
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
      }
    } signal{m, cv, done};
    job();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

Destruction Guard::Classify(const Value& before, const Value& after) const {
  Destruction d = ClassifyDestruction(before, after);
  if (d.FuzzyFallback) Log(kFuzzyFallbackLog);
  return d;
}

Baseline Guard::BaselineOf(const Value& island) const {
  Loaded none;
  return BaselineReusing(island, nullptr, none);
}

Baseline Guard::BaselineReusing(const Value& island, const std::shared_ptr<const Value>& kept, Loaded& loaded) const {
  std::shared_ptr<const IslandWrites> prev = std::move(loaded.writes);
  loaded.writes = nullptr;
  // The remembered write is usable only while the state's baseline is still
  // the one it wrote.
  if (prev != nullptr && (prev->island == nullptr || prev->island != loaded.base || !loaded.st.Base ||
                          prev->data_size != loaded.st.Base->Data.size())) {
    prev = nullptr;
  }
  // An island read from a page is already in the stored form; others are
  // copied into it.
  std::optional<Value> copy;
  if (!IsStoredIsland(island)) copy = StoredIsland(island);
  const Value& stored = copy ? *copy : island;
  // Pieces are noted by the address of the lists in the island the state
  // keeps next, so only a write of that very island notes any.
  auto next = std::make_shared<IslandWrites>();
  const bool note = !copy && kept != nullptr && kept.get() == &island;
  Reuse data;
  Reuse digest;
  Baseline b;
  if (prev != nullptr) {
    data = Reuse{prev->island.get(), loaded.st.Base->Data, &prev->data_pieces, nullptr};
    digest = Reuse{prev->island.get(), prev->digest, &prev->digest_pieces, nullptr};
    // The texts come out about as long as the previous ones: made room for
    // once instead of growing by copies.
    b.Data.reserve(data.text.size() + data.text.size() / 16);
    next->digest.reserve(digest.text.size() + digest.text.size() / 16);
  }
  if (note) {
    data.record = &next->data_pieces;
    digest.record = &next->digest_pieces;
  }
  if (auto written = WriteDataReusing(&b.Data, stored, data); written) {
    b.DataCompact = true;
  } else {
    Log(fmt::format("dataguard: could not encode an island: {}", written.error().message()));
    b.Data = std::string(kNullData);
    b.DataCompact = false;
  }
  WriteDigestReusing(&next->digest, stored, digest);
  b.Hash = base::Sha256Hex(next->digest);
  b.At = now_();
  if (note && b.DataCompact) {
    next->island = kept;
    next->data_size = b.Data.size();
    loaded.writes = std::move(next);
  }
  return b;
}

void Guard::SeedBlind(Loaded& loaded, const Value& island, const std::shared_ptr<const Value>& kept) const {
  loaded.writes = nullptr;
  if (!IsAbsent(island) && !IsEmptyIsland(StoredIsland(island))) loaded.st.Base = BaselineReusing(island, kept, loaded);
  loaded.st.UIWorkPending = false;
}

Value Guard::ExtractOrNull(std::string_view path, std::string_view bytes) const {
  auto island = ext_->Extract(bytes);
  if (!island) {
    Log(fmt::format("dataguard: could not read the data of {}: {}", path, island.error().message()));
    return Value();
  }
  return OrNull(std::move(*island));
}

Guard::Judged Guard::Judge(const Observation& o, const State& st, const Value& base, const Value& cur,
                           const Destruction& d) const {
  Judged j;
  bool unconfirmed = st.UIWorkPending && !o.IfMatched;
  j.fire = ShouldFire(o.Prov, unconfirmed, base, cur, d, o.ProvenReader);
  // Sheets carry no typed values; their writes keep the fire rule's verdict.
  if (IsOutside(o) && !HasCodecs(base) && !HasCodecs(cur)) {
    j.verdict = JudgeOutside(base, cur, &d, st.Typed, now_());
    j.fire = j.verdict->Fire;
  }
  return j;
}

namespace {

// The bytes a write replaced: the observation's own, else the newest stored
// version that differs from the new bytes. Empty bytes never stand in for a
// stored version ("no bytes" passed on as ""). view points into o or kept.
bool ReplacedBytes(std::string_view new_hash, const Observation& o, std::optional<std::string>& kept,
                   std::string_view& view) {
  if (o.PrevHTML && !o.PrevHTML->empty()) {
    view = *o.PrevHTML;
    return true;
  }
  if (o.History) kept = o.History->NewestDifferingFrom(new_hash);
  if (!kept || kept->empty()) return false;
  view = *kept;
  return true;
}

}  // namespace

bool Guard::CaptureRecover(std::string_view new_hash, const Observation& o) const {
  std::optional<std::string> kept;
  std::string_view bytes;
  if (!ReplacedBytes(new_hash, o, kept, bytes)) return false;
  if (auto w = store_.WriteRecover(o.Key, o.AbsPath, bytes); !w) {
    Log(fmt::format("dataguard: could not store the recover copy of {}: {}", o.AbsPath, w.error().message()));
    return false;
  }
  return true;
}

bool Guard::PinReplaced(std::string_view new_hash, const Observation& o) const {
  if (!o.History) return false;
  std::optional<std::string> kept;
  std::string_view bytes;
  if (!ReplacedBytes(new_hash, o, kept, bytes)) return false;
  auto name = o.History->Keep(bytes);
  if (!name) {
    Log(fmt::format("dataguard: could not keep the version {} replaced: {}", o.AbsPath, name.error().message()));
    return false;
  }
  if (auto p = o.History->Pin(*name); !p) {
    Log(fmt::format("dataguard: could not pin version {} of {}: {}", *name, o.AbsPath, p.error().message()));
    return false;
  }
  return true;
}

base::Result<std::optional<ClientEvent>> Guard::Observe(const Observation& o) {
  base::TimedPass timed(observe_pass);
  using Answer = std::optional<ClientEvent>;
  using IslandPtr = std::shared_ptr<const Value>;
  if (o.Key.empty()) {
    Log(fmt::format("dataguard: {} has no history key; guard skipped", o.AbsPath));
    return Answer();
  }
  SweepOnce(o.Key, o.AbsPath);
  const std::string new_hash = o.NewHash.empty() ? ContentHash(o.NewHTML) : o.NewHash;
  const auto extracted = IslandOf(o.Key, o.NewHTML, /*as_new=*/true, o.PrevHTML ? &*o.PrevHTML : nullptr,
                                  o.NewLook ? &*o.NewLook : nullptr);
  const bool unreadable = !*extracted;
  if (unreadable) {
    Log(fmt::format("dataguard: could not read the data of {}: {}", o.AbsPath, extracted->error().message()));
  }
  static const Value kNoIsland;
  const Value& cur = unreadable || !**extracted ? kNoIsland : ***extracted;
  // The current island as a baseline's island: shared with the cache, and
  // only when it reads back equal from the baseline's JSON.
  auto as_base = [](const auto& owner, const Value& island) -> IslandPtr {
    if (!RoundTrips(island)) return nullptr;
    return IslandPtr(owner, &island);
  };
  Loaded loaded = TRY(LoadState(o.Key, o.AbsPath));
  State& st = loaded.st;

  // The previous bytes' island: read at most once, and not at all when the
  // guard read these bytes as the page's new bytes last time.
  std::shared_ptr<const base::Result<std::optional<Value>>> prev_read;
  auto prev_island = [&]() -> const base::Result<std::optional<Value>>& {
    if (!prev_read) prev_read = IslandOf(o.Key, *o.PrevHTML, /*as_new=*/false);
    return *prev_read;
  };

  if (unreadable && !st.Base) {
    // Nothing to lose when the page held no data before either.
    if (!o.PrevHTML) return Answer();
    const auto& prev = prev_island();
    if (!prev || !*prev || IsEmptyIsland(**prev)) return Answer();
  }

  if (!st.Base) {
    bool seeded = false;
    if (o.PrevHTML) {
      const auto& prev = prev_island();
      if (prev && *prev && !IsEmptyIsland(**prev)) {
        loaded.base = nullptr;
        loaded.writes = nullptr;
        IslandPtr kept = as_base(prev_read, **prev);
        st.Base = BaselineReusing(**prev, kept, loaded);
        st.UIWorkPending = false;
        loaded.base = std::move(kept);
        seeded = true;
      }
    }
    if (!seeded) {
      IslandPtr kept = as_base(extracted, cur);
      SeedBlind(loaded, cur, kept);
      st.LastSeenHash = new_hash;
      TRY(StoreState(o.Key, o.AbsPath, std::move(st), std::move(kept), loaded.ours, loaded.writes));
      return Answer();
    }
  }

  IslandPtr base_island = loaded.base;
  if (!base_island) {
    auto decoded = DecodeIsland(st.Base->Data);
    if (!decoded) {
      Log(fmt::format("dataguard: could not read the stored baseline of {}: {}", o.AbsPath,
                      decoded.error().message()));
      return Answer();
    }
    base_island = std::make_shared<const Value>(std::move(*decoded));
  }
  if (auto norm = NormalizeComposedBaseline(*base_island, o.PrevHTML ? o.PrevHTML->view() : std::string_view())) {
    int64_t at = st.Base->At;
    st.Base = BaselineOf(*norm);
    st.Base->At = at;
    base_island = std::make_shared<const Value>(std::move(*norm));
    loaded.writes = nullptr;
  }
  const Value& base = *base_island;
  if (unreadable && IsEmptyIsland(base)) return Answer();

  if (st.Pending) return FollowPending(o, loaded, base_island, extracted, new_hash);

  // A save from the page that changed a few items of the list the baseline
  // holds is judged from those items when that is sure to find what the
  // whole comparison would (the fire rule then has nothing to fire on).
  std::optional<Derived> derived;
  if (o.Prov == kUIGestured) derived = DerivedFrom(extracted, base_island.get());
  Destruction d;
  bool fuzzy = false;
  if (derived && SurelyDestroysNothing(base, cur, derived->splice, *derived->facts, &fuzzy)) {
    if (fuzzy) Log(kFuzzyFallbackLog);
  } else {
    derived.reset();
    d = Classify(base, cur);
  }
  Judged j = Judge(o, st, base, cur, d);
  if (!j.fire && IsOutside(o) && (d.AnyDestruction || DropGone(st.Typed, cur).size() < st.Typed.size())) {
    // Quietly keep what an outside change replaced; without that, warn.
    if (!PinReplaced(new_hash, o)) j.fire = true;
  }
  if (j.fire) return Raise(o, loaded, base_island, cur, d, j, new_hash);

  IslandPtr next_base = base_island;
  if (o.Prov == kUIGestured) {
    const Value* before = &base;
    std::shared_ptr<const TypedLeaves> before_leaves;
    if (o.PrevHTML) {
      const auto& prev = prev_island();
      if (prev && *prev) {
        before = &**prev;
        before_leaves = LeavesOf(prev_read);
      }
    }
    std::shared_ptr<const TypedLeaves> after_leaves = LeavesOf(extracted);
    st.Typed = UpdateTyped(*before, cur, st.Typed, now_(), before_leaves.get(), after_leaves.get());
    if (derived) {
      // The baseline (the island cur was read from) reads back from its
      // JSON, and cur shares the items of its list but the changed ones
      // with it: the shared items are not checked again.
      next_base = RoundTripsBut(cur, derived->splice) ? IslandPtr(extracted, &cur) : nullptr;
    } else {
      next_base = as_base(extracted, cur);
    }
    st.Base = BaselineReusing(cur, next_base, loaded);
    st.UIWorkPending = true;
  } else if (o.Prov == kExternal) {
    st.UIWorkPending = false;
    if (IsOutside(o) || o.ProvenReader) {
      st.Typed = DropGone(st.Typed, cur);
      if (!IsAbsent(cur) && !IsEmptyIsland(cur)) {
        next_base = as_base(extracted, cur);
        st.Base = BaselineReusing(cur, next_base, loaded);
      }
    }
  }
  st.LastSeenHash = new_hash;
  TRY(StoreState(o.Key, o.AbsPath, std::move(st), std::move(next_base), loaded.ours, std::move(loaded.writes)));
  return Answer();
}

base::Result<std::optional<ClientEvent>> Guard::Raise(const Observation& o, Loaded& loaded,
                                                      std::shared_ptr<const Value> base, const Value& cur,
                                                      const Destruction& d, const Judged& j,
                                                      const std::string& new_hash) {
  State& st = loaded.st;
  bool has_copy = CaptureRecover(new_hash, o);
  Event ev;
  ev.ID = TRY(NewEventID());
  ev.FirstDetectedAt = now_();
  ev.LastWriteAt = now_();
  ev.RecoverableData = st.Base->Data;
  ev.RecoverableCompact = st.Base->DataCompact;
  ev.HasRecoverCopy = has_copy;
  ev.Summary = SummaryOf(o.Prov, d);
  ev.Status = std::string(kStatusPending);
  if (j.verdict) {
    ev.Reason = j.verdict->Reason;
    ev.Typed = j.verdict->Gone;
  }
  st.Pending = ev;
  st.Status = std::string(kStatusPending);
  if (o.Prov == kExternal) st.UIWorkPending = false;
  st.LastSeenHash = new_hash;
  TRY(StoreState(o.Key, o.AbsPath, std::move(st), std::move(base), loaded.ours, std::move(loaded.writes)));
  LogFn log = [this](std::string_view line) { Log(line); };
  auto can_restore = [&](const Value& island) { return ext_->CanRestore(o.NewHTML.view(), island); };
  ClientEvent ce = BuildClientEvent(ev, cur, can_restore, log);
  if (o.Notify) o.Notify(kNotifyRaised, &ce, "");
  return std::optional<ClientEvent>(std::move(ce));
}

base::Result<std::optional<ClientEvent>> Guard::FollowPending(
    const Observation& o, Loaded& loaded, std::shared_ptr<const Value> base_island,
    const std::shared_ptr<const base::Result<std::optional<Value>>>& extracted, const std::string& new_hash) {
  using Answer = std::optional<ClientEvent>;
  State& st = loaded.st;
  const Value& base = *base_island;
  static const Value kNoIsland;
  const Value& cur = !*extracted || !**extracted ? kNoIsland : ***extracted;
  Destruction d = Classify(base, cur);
  Event& ev = *st.Pending;
  Value recoverable = TRY(DecodeIsland(ev.RecoverableData));
  if (auto norm = NormalizeComposedBaseline(recoverable, o.NewHTML)) recoverable = std::move(*norm);
  Destruction d2 = Classify(recoverable, cur);

  if (StillLost(d2)) {
    Judged j = Judge(o, st, base, cur, d);
    if (j.fire) {
      ev.LastWriteAt = now_();
      if (j.verdict) {
        std::set<std::string> seen;
        for (const TypedValue& t : ev.Typed) seen.insert(t.Path + '\0' + t.Digest);
        for (const TypedValue& t : j.verdict->Gone) {
          if (seen.insert(t.Path + '\0' + t.Digest).second) ev.Typed.push_back(t);
        }
        if (!j.verdict->Reason.empty()) ev.Reason = j.verdict->Reason;
      }
    }
    if (o.Prov == kExternal) st.UIWorkPending = false;
    st.LastSeenHash = new_hash;
    TRY(StoreState(o.Key, o.AbsPath, std::move(st), std::move(base_island), loaded.ours, std::move(loaded.writes)));
    return Answer();
  }

  // The data is back on the page: the event resolves itself.
  std::string id = ev.ID;
  st.Pending.reset();
  st.Status = std::string(kStatusRestored);
  st.UIWorkPending = false;
  std::shared_ptr<const Value> next_base;
  if (RoundTrips(cur)) next_base = std::shared_ptr<const Value>(extracted, &cur);
  st.Base = BaselineReusing(cur, next_base, loaded);
  st.LastSeenHash = new_hash;
  TRY(StoreState(o.Key, o.AbsPath, std::move(st), std::move(next_base), loaded.ours, std::move(loaded.writes)));
  if (o.Notify) o.Notify(kNotifyResolved, nullptr, id);
  return Answer();
}

}  // namespace fernwick::dataguard
