#include "core/served/guard/guard.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "core/history/loss_guard/codec_rows.h"
#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/guard.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/island_decode.h"
#include "core/history/loss_guard/island_extractor.h"
#include "core/history/loss_guard/measures.h"
#include "core/history/loss_guard/typed.h"
#include "core/served/storage/dir_chain.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "core/served/guard/derived.h"
#include "core/served/guard/records.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::servedguard {
namespace {

namespace dg = fernwick::dataguard;
using dataapi::Value;

std::function<int64_t()>& ClockFn() {
  static std::function<int64_t()> fn = dg::UnixMillisNow;
  return fn;
}
std::function<void(const std::string&)>& LogFn() {
  static std::function<void(const std::string&)> fn = [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  };
  return fn;
}
int64_t Now() { return ClockFn()(); }
void Log(const std::string& line) { LogFn()(line); }

const dg::IslandExtractor& Extractor() {
  static const dg::IslandExtractor ext;
  return ext;
}

// A page's island: readable or not, and present or not.
using Island = commits::PageIsland;

const Value& ValueOf(const Island& i) { return i.v ? *i.v : dataapi::MissingValue(); }
bool HasData(const Island& i) { return i.v && !dg::IsEmptyIsland(*i.v); }

Island SafeExtract(std::string_view page) {
  Island out;
  auto r = Extractor().Extract(page);
  if (!r) return out;
  out.readable = true;
  out.v = std::move(*r);
  return out;
}

// The islands last judged, by guard key: a save's previous content is
// most often the page the guard judged last time, and reading a large
// page's data again costs more than the rest of the judgement. A few
// documents only, each with its one latest page.
constexpr size_t kIslandCacheEntries = 4;

struct CachedIsland {
  std::string key;
  std::string digest;
  std::shared_ptr<const Island> island;
};

std::mutex& CacheMu() {
  static std::mutex mu;
  return mu;
}
std::deque<CachedIsland>& Cache() {
  static std::deque<CachedIsland> cache;
  return cache;
}

std::shared_ptr<const Island> CachedFor(const std::string& key, const std::string& digest) {
  std::lock_guard<std::mutex> l(CacheMu());
  for (const auto& c : Cache())
    if (c.key == key && c.digest == digest) return c.island;
  return nullptr;
}

void Remember(const std::string& key, const std::string& digest, std::shared_ptr<const Island> island) {
  std::lock_guard<std::mutex> l(CacheMu());
  auto& cache = Cache();
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->key == key) {
      cache.erase(it);
      break;
    }
  }
  cache.push_front({key, digest, std::move(island)});
  while (cache.size() > kIslandCacheEntries) cache.pop_back();
}

// Baselines this guard made from an island it still holds, by guard key and
// baseline hash, so the next judgement need not decode the record's copy.
struct BaselineMemo {
  std::string key;
  std::string hash;
  std::shared_ptr<const Island> island;
};

std::deque<BaselineMemo>& Baselines() {
  static std::deque<BaselineMemo> memo;
  return memo;
}

std::shared_ptr<const Island> BaselineFor(const std::string& key, const std::string& hash) {
  std::lock_guard<std::mutex> l(CacheMu());
  for (const auto& m : Baselines())
    if (m.key == key && m.hash == hash) return m.island;
  return nullptr;
}

void RememberBaseline(const std::string& key, const std::string& hash, std::shared_ptr<const Island> island) {
  std::lock_guard<std::mutex> l(CacheMu());
  auto& memo = Baselines();
  for (auto it = memo.begin(); it != memo.end(); ++it) {
    if (it->key == key) {
      memo.erase(it);
      break;
    }
  }
  memo.push_front({key, hash, std::move(island)});
  while (memo.size() > kIslandCacheEntries) memo.pop_back();
}

const Island& NoIsland() {
  static const Island none;
  return none;
}

std::optional<Value> DecodeData(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto v = dg::DecodeIsland(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

constexpr std::string_view kFuzzyLog =
    "[data-guard] item list too large for fuzzy matching; used a coarser index-aligned compare (detection may be "
    "less precise).";

dg::Destruction Classify(const Value& before, const Value& after) {
  dg::Destruction d = dg::ClassifyDestruction(before, after);
  if (d.FuzzyFallback) Log(std::string(kFuzzyLog));
  return d;
}

bool Outside(const commits::DataLossGuardArgs& a) {
  return a.Prov == dg::kExternal && !a.FromPage && !a.ProvenReader;
}

// The document's versions as the guard's history.
class ServedHistory {
 public:
  ServedHistory(std::string base, std::string name) : base_(std::move(base)), name_(std::move(name)) {}
  std::string folder() const {
    return base::filepath::Join(base::filepath::Join(base_, served::kVersionsDir), served::BackupSiteName(name_));
  }
  std::optional<std::string> NewestDifferingFrom(const std::string& digest) const {
    if (!served::AssertVersionsChain(base_, folder())) return std::nullopt;
    for (const auto& v : served::ListVersions(folder())) {
      if (!v.Name.ends_with(".html")) continue;
      auto bytes = base::ReadFile(v.Full);
      if (bytes && GuardSHA256(*bytes) != digest) return std::move(*bytes);
    }
    return std::nullopt;
  }
  base::Result<std::string> Keep(std::string_view bytes) const {
    const std::string file = served::SplitPage(bytes).first;
    if (served::AssertVersionsChain(base_, folder())) {
      for (const auto& v : served::ListVersions(folder())) {
        auto held = base::ReadFile(v.Full);
        if (held && *held == file) return v.Name;
      }
    }
    auto kept = served::CreateBackup(base_, served::BackupSiteName(name_), file);
    if (!kept) return base::Fail("servedguard: the version could not be kept");
    return kept->Filename;
  }
  base::Status Pin(const std::string& version) const { return served::PinVersion(base_, folder(), version); }

 private:
  std::string base_, name_;
};

std::string HistoryHash(std::string_view page) { return GuardSHA256(served::SplitPage(page).first); }

bool PinReplaced(const commits::DataLossGuardArgs& a) {
  ServedHistory h(a.BaseDir, a.Name);
  std::optional<base::SharedBytes> bytes = a.PrevContent;
  if (!bytes) bytes = h.NewestDifferingFrom(HistoryHash(a.NewHTML));
  if (!bytes) return false;
  auto name = h.Keep(*bytes);
  if (!name) {
    Log(fmt::format("[data-guard] could not keep the version {} replaced: {}", a.Name, name.error().message()));
    return false;
  }
  if (auto pinned = h.Pin(*name); !pinned) {
    Log(fmt::format("[data-guard] could not pin version {} of {}: {}", *name, a.Name, pinned.error().message()));
    return false;
  }
  return true;
}

// Writes the recover copy; false when there is none.
bool CaptureRecover(const commits::DataLossGuardArgs& a, bool history) {
  std::optional<base::SharedBytes> bytes = a.PrevContent;
  if (!bytes && history) bytes = ServedHistory(a.BaseDir, a.Name).NewestDifferingFrom(HistoryHash(a.NewHTML));
  if (!bytes && !history) {
    const std::string newest = NewestVersionPath(a.BaseDir, a.Name);
    if (!newest.empty()) {
      auto read = base::ReadFile(newest);
      if (!read) {
        Log(fmt::format("[data-guard] captureRecoverPath read failed: {}", read.error().message()));
        return false;
      }
      bytes = std::move(*read);
    }
  }
  if (!bytes) return false;
  if (auto wrote = WriteRecoverCopy(a.BaseDir, a.Name, *bytes); !wrote) {
    Log(fmt::format("[data-guard] captureRecoverPath write failed: {}", wrote.error().message()));
    return false;
  }
  return true;
}

struct Judgement {
  bool fire = false;
  std::optional<dg::OutsideVerdict> verdict;
};

Judgement JudgeWrite(bool history, const GuardRecord& rec, const Value& before, const Value& after,
                     const dg::Destruction& d, const commits::DataLossGuardArgs& a, bool if_matched) {
  Judgement j;
  j.fire = dg::ShouldFire(a.Prov, rec.UIWorkPending && !if_matched, before, after, d, a.ProvenReader);
  if (history && Outside(a) && !dg::HasCodecs(before) && !dg::HasCodecs(after)) {
    j.verdict = dg::JudgeOutside(before, after, &d, rec.Typed, Now());
    j.fire = j.verdict->Fire;
  }
  return j;
}

dg::ClientEvent ToClientEvent(const dg::Event& ev, std::string_view current) {
  const Island now = SafeExtract(current);
  auto can_restore = [&](const Value& island) { return Extractor().CanRestore(current, island); };
  return dg::BuildClientEvent(ev, ValueOf(now), can_restore, [](std::string_view l) { Log(std::string(l)); });
}

void NotifyRaised(GuardLive* live, const std::string& name, const dg::ClientEvent& ce) {
  live->Notify(name, "data-loss", "raised", std::string(kRaisedMessage), dg::ClientEventJSON(ce));
}

void NotifyResolved(GuardLive* live, const std::string& name, const std::string& id) {
  json::Object o;
  o.Set("id", json::Value(id));
  live->Notify(name, "data-loss", "resolved", std::string(kResolvedMessage), json::Value(std::move(o)));
}

GuardRecord Fresh() {
  GuardRecord r;
  r.Status = "none";
  return r;
}

GuardRecord ReadOrFresh(const std::string& base, const std::string& name) {
  auto r = ReadGuard(base, name);
  return r ? std::move(*r) : Fresh();
}

// Drops the event (under the guard lock).
void ClearEventLocked(const std::string& base, const std::string& name, const std::optional<Value>& island,
                      const std::string& status, bool reseed) {
  GuardRecord rec = ReadOrFresh(base, name);
  rec.Pending.reset();
  rec.Status = status;
  rec.UIWorkPending = false;
  if (!rec.Typed.empty()) rec.Typed = dg::DropGone(rec.Typed, island ? *island : dataapi::MissingValue());
  if (reseed) {
    rec.Base.reset();
    if (island) rec.Base = NewGuardBaseline(island, Now());
  } else if (island && !dg::IsEmptyIsland(*island)) {
    rec.Base = NewGuardBaseline(island, Now());
  }
  (void)WriteGuard(base, name, std::move(rec));
}

GuardLive& NoLive() {
  static GuardLive none;
  return none;
}

// The digest a caller already made of bytes, else made here.
std::string DigestOf(std::string_view bytes, std::string_view known) {
  return known.empty() ? GuardSHA256(bytes) : std::string(known);
}

// Whether the baseline of a page holding island is large enough to be
// named by the page's version rather than written out.
bool NamedByVersion(const Island& island) {
  return island.v && island.v->IsObject() && LargeBaseline(*island.v);
}

}  // namespace

void SetGuardClock(std::function<int64_t()> now) { ClockFn() = now ? std::move(now) : dg::UnixMillisNow; }
void SetGuardLog(std::function<void(const std::string&)> log) {
  if (log) LogFn() = std::move(log);
}

void PrepareDataLossGuard(const commits::DataLossGuardArgs& a) {
  // A readable island is judged, and its record stored, once the page is
  // in place: its folder (missing before a page's first save) is made now.
  if (a.NewIsland && a.NewIsland->readable) (void)PrepareGuardFolder(a.BaseDir, a.Name);
  // Only a page save that will most likely move the baseline on is worth
  // the work; what is made is kept by island and used only when asked for.
  if (!a.NewIsland || !a.NewIsland->v || a.Prov != dg::kUIGestured) return;
  (void)SharedDerived().LeavesOf(a.NewIsland);
  auto rec = ReadGuardShared(a.BaseDir, a.Name);
  if (!rec || !(*rec)->Base || (*rec)->Pending) return;
  const std::string key = GuardKey(a.BaseDir, a.Name);
  // A large baseline of a page the lane keeps as a version is named by it.
  const bool with_data = !(a.KeepsVersion && NamedByVersion(*a.NewIsland));
  SharedDerived().PrepareBaseline(a.NewIsland, BaselineFor(key, (*rec)->Base->Hash), (*rec)->Base->Data, with_data);
}

std::optional<dg::ClientEvent> RunDataLossGuard(const commits::DataLossGuardArgs& a, GuardLive* live) {
  if (!live) live = &NoLive();
  const bool history = live->DataGuardV2();
  const bool if_matched = a.IfMatched.value_or(false);
  const std::string key = GuardKey(a.BaseDir, a.Name);
  // The lane's islands when it read them; else this guard's own reads.
  std::shared_ptr<const Island> now_held = a.NewIsland;
  if (!now_held) {
    now_held = std::make_shared<const Island>(SafeExtract(a.NewHTML));
    Remember(key, GuardSHA256(a.NewHTML), now_held);
  }
  const Island& now_island = *now_held;
  std::shared_ptr<const Island> prev_held = a.PrevContent ? a.PrevIsland : nullptr;
  if (a.PrevContent && !prev_held) {
    prev_held = CachedFor(key, GuardSHA256(*a.PrevContent));
    if (!prev_held) prev_held = std::make_shared<const Island>(SafeExtract(*a.PrevContent));
  }
  const Island& prev = prev_held ? *prev_held : NoIsland();
  // Every record this judgement stores names the page now on disk as seen.
  // Where the page has none yet, one that would say no more than a missing
  // one reads as (a page without data saved for the first time) is not
  // written.
  bool none_stored = false;
  auto store = [&](GuardRecord rec) {
    if (!a.StoredDigest.empty() && rec.Base) rec.LastSeenHash = a.StoredDigest;
    if (none_stored && rec == Fresh()) return;
    (void)WriteGuard(a.BaseDir, a.Name, std::move(rec));
  };
  std::optional<dg::Event> raised;
  std::string resolved_id;
  bool base_is_now = false;
  std::string base_hash;
  WithGuardLock(key, [&] {
    auto stored = ReadGuard(a.BaseDir, a.Name);
    none_stored = !stored && stored.error().Is(base::kNotExist);
    GuardRecord rec = stored ? std::move(*stored) : Fresh();
    // The island of the record's baseline when this guard holds it; a
    // baseline held in memory without its data always has it (else it is
    // made again from its version here, once).
    std::shared_ptr<const Island> held_base;
    std::string held_hash;
    if (rec.Base) {
      held_hash = rec.Base->Hash;
      held_base = BaselineFor(key, held_hash);
      if (!held_base && rec.Base->Data.empty() && !rec.Base->Version.empty()) {
        auto again = BaselineFromVersion(a.BaseDir, a.Name, *rec.Base);
        if (again)
          rec.Base = std::move(again);
        else
          rec.Base.reset();
      }
    }
    auto memo_of = [&](const std::string& hash) {
      return held_base && hash == held_hash ? held_base : BaselineFor(key, hash);
    };
    auto base_to_now = [&] {
      // A large baseline of a page the lane kept as a version is named by
      // that version and its text is not written.
      const bool by_version = !a.StoredVersion.empty() && NamedByVersion(now_island);
      // Items the island shares with the baseline's are copied from its text.
      std::optional<dg::Baseline> made;
      if (a.NewIsland && now_island.v && rec.Base)
        made = SharedDerived().BaselineOf(now_held, memo_of(rec.Base->Hash), rec.Base->Data, Now(), !by_version);
      rec.Base = made ? std::move(made) : NewGuardBaseline(now_island.v, Now());
      if (rec.Base && by_version) rec.Base->Version = a.StoredVersion;
      base_is_now = rec.Base.has_value();
      if (rec.Base) base_hash = rec.Base->Hash;
    };
    // A baseline this guard made from an island it holds is in the stored
    // form already and needs no reshaping.
    if (rec.Base && a.PrevContent && !memo_of(rec.Base->Hash)) {
      if (auto old = DecodeData(rec.Base->Data)) {
        if (auto shaped = dg::NormalizeComposedBaseline(*old, *a.PrevContent)) {
          auto b = NewGuardBaseline(*shaped, rec.Base->At);
          if (b && b->Data != rec.Base->Data) rec.Base = std::move(b);
        }
      }
    }
    if (!now_island.readable) {
      std::optional<Value> base_island;
      if (rec.Base) {
        const auto base_memo = memo_of(rec.Base->Hash);
        base_island = base_memo && rec.Base->Data.empty() ? base_memo->v : DecodeData(rec.Base->Data);
      }
      if (!base_island || dg::IsEmptyIsland(*base_island)) {
        if (!HasData(prev)) return;
      }
    }
    if (!rec.Base) {
      if (!a.PrevContent || !prev.readable || !HasData(prev)) {
        if (HasData(now_island)) base_to_now();
        rec.UIWorkPending = false;
        store(std::move(rec));
        return;
      }
      rec.Base = NewGuardBaseline(prev.v, Now());
      rec.UIWorkPending = false;
    }
    // The baseline is most often the island judged last time.
    std::optional<Value> baseline;
    const std::shared_ptr<const Island> memo = memo_of(rec.Base->Hash);
    if (!memo) baseline = DecodeData(rec.Base->Data);
    const Value& before = memo ? ValueOf(*memo) : baseline ? *baseline : dataapi::MissingValue();
    // A page save that changed a few items of the list the baseline holds is
    // judged from those items when that surely finds what the whole
    // comparison would; otherwise the islands are compared whole.
    std::optional<DerivedMemo::Change> change;
    if (!rec.Pending && a.Prov == dg::kUIGestured && memo && a.NewIsland)
      change = SharedDerived().ChangeFrom(now_held, memo);
    bool fuzzy = false;
    const bool quick =
        change && dg::SurelyDestroysNothing(before, ValueOf(now_island), change->splice, *change->facts, &fuzzy);
    if (quick && fuzzy) Log(std::string(kFuzzyLog));
    const dg::Destruction d = quick ? dg::Destruction{} : Classify(before, ValueOf(now_island));

    if (rec.Pending) {
      std::optional<Value> recoverable = DecodeData(rec.Pending->RecoverableData);
      if (recoverable)
        if (auto shaped = dg::NormalizeComposedBaseline(*recoverable, a.NewHTML)) recoverable = std::move(shaped);
      const dg::Destruction still =
          Classify(recoverable ? *recoverable : dataapi::MissingValue(), ValueOf(now_island));
      if (still.AnyDestruction || still.ModifiedAtoms > 0 || still.PlaceholderResets > 0) {
        const Judgement j = JudgeWrite(history, rec, before, ValueOf(now_island), d, a, if_matched);
        if (j.fire) {
          rec.Pending->LastWriteAt = Now();
          if (j.verdict) {
            rec.Pending->Typed = dg::UnionTyped(rec.Pending->Typed, j.verdict->Gone);
            if (!j.verdict->Reason.empty()) rec.Pending->Reason = j.verdict->Reason;
          }
        }
        if (a.Prov == dg::kExternal) rec.UIWorkPending = false;
      } else {
        resolved_id = rec.Pending->ID;
        rec.Pending.reset();
        rec.Status = std::string(dg::kStatusRestored);
        rec.UIWorkPending = false;
        base_to_now();
      }
      store(std::move(rec));
      return;
    }

    Judgement j = JudgeWrite(history, rec, before, ValueOf(now_island), d, a, if_matched);
    if (!j.fire && history && Outside(a)) {
      if (d.AnyDestruction || dg::DropGone(rec.Typed, ValueOf(now_island)).size() < rec.Typed.size())
        j.fire = !PinReplaced(a);
    }
    if (j.fire) {
      dg::Event ev;
      ev.HasRecoverCopy = CaptureRecover(a, history);
      auto id = dg::NewEventID();
      ev.ID = id ? *id : std::to_string(Now());
      ev.FirstDetectedAt = ev.LastWriteAt = Now();
      if (rec.Base->Data.empty() && memo) {
        // The event keeps the data itself, whatever the baseline names.
        if (auto whole = NewGuardBaseline(memo->v, rec.Base->At)) rec.Base->Data = std::move(whole->Data);
        rec.Base->DataCompact = true;
      }
      ev.RecoverableData = rec.Base->Data;
      ev.RecoverableCompact = rec.Base->DataCompact;
      ev.Status = std::string(dg::kStatusPending);
      ev.Summary.Provenance = a.Prov;
      ev.Summary.DestroyedAtoms = d.DestroyedLeaves + d.RemovedItems + d.ItemWipes + d.HugeWipes;
      ev.Summary.RemovedItems = d.RemovedItems;
      ev.Summary.ModifiedAtoms = d.ModifiedAtoms;
      ev.Summary.Paths.assign(d.Paths.begin(), d.Paths.begin() + std::min<size_t>(d.Paths.size(), 12));
      if (j.verdict) {
        ev.Reason = j.verdict->Reason;
        ev.Typed = j.verdict->Gone;
      }
      rec.Pending = ev;
      rec.Status = std::string(dg::kStatusPending);
      if (a.Prov == dg::kExternal) rec.UIWorkPending = false;
      raised = std::move(ev);
    } else if (a.Prov == dg::kUIGestured) {
      if (history) {
        const Value& typed_before = prev.readable ? ValueOf(prev) : before;
        // Indexes made from the indexes of the islands these were read from.
        std::shared_ptr<const dg::TypedLeaves> before_leaves, after_leaves;
        if (a.NewIsland) {
          const std::shared_ptr<const Island>& before_island = prev.readable ? prev_held : memo;
          if (before_island && before_island->v && &*before_island->v == &typed_before)
            before_leaves = SharedDerived().LeavesOf(before_island);
          after_leaves = SharedDerived().LeavesOf(now_held);
        }
        rec.Typed = dg::UpdateTyped(typed_before, ValueOf(now_island), rec.Typed, Now(), before_leaves.get(),
                                    after_leaves.get());
      }
      base_to_now();
      rec.UIWorkPending = true;
    } else if (a.Prov == dg::kExternal) {
      rec.UIWorkPending = false;
      if (history && !(a.FromPage && !a.ProvenReader)) {
        rec.Typed = dg::DropGone(rec.Typed, ValueOf(now_island));
        if (HasData(now_island)) base_to_now();
      }
    }
    store(std::move(rec));
  });
  if (base_is_now && now_island.v && dg::IsStoredIsland(*now_island.v)) RememberBaseline(key, base_hash, now_held);
  if (!resolved_id.empty()) NotifyResolved(live, a.Name, resolved_id);
  if (!raised) return std::nullopt;
  dg::ClientEvent ce = ToClientEvent(*raised, a.NewHTML);
  NotifyRaised(live, a.Name, ce);
  return ce;
}

std::optional<dg::ClientEvent> GetGuardEvent(const std::string& base, const std::string& name,
                                             const std::optional<std::string>& current, GuardLive* live) {
  if (!live) live = &NoLive();
  GuardRecord rec = ReadOrFresh(base, name);
  const Island now = current ? SafeExtract(*current) : Island{};
  if (rec.Pending) {
    if (current && now.readable) {
      std::optional<Value> recoverable = DecodeData(rec.Pending->RecoverableData);
      if (recoverable)
        if (auto shaped = dg::NormalizeComposedBaseline(*recoverable, *current)) recoverable = std::move(shaped);
      const dg::Destruction d = Classify(recoverable ? *recoverable : dataapi::MissingValue(), ValueOf(now));
      if (!d.AnyDestruction && d.ModifiedAtoms == 0 && d.PlaceholderResets == 0) {
        const std::string id = rec.Pending->ID;
        WithGuardLock(GuardKey(base, name),
                      [&] { ClearEventLocked(base, name, now.v, std::string(dg::kStatusRestored), false); });
        NotifyResolved(live, name, id);
        return std::nullopt;
      }
    }
    return ToClientEvent(*rec.Pending, current.value_or(""));
  }
  if (current && HasData(now)) {
    WithGuardLock(GuardKey(base, name), [&] {
      GuardRecord fresh = ReadOrFresh(base, name);
      if (fresh.Base) return;
      fresh.Base = NewGuardBaseline(now.v, Now());
      fresh.UIWorkPending = false;
      (void)WriteGuard(base, name, std::move(fresh));
    });
  }
  return std::nullopt;
}

ResolveAnswer ResolveGuard(const std::string& base, const std::string& name, const std::string& id,
                           const std::string& choice, const std::string& current,
                           const std::function<base::Status(const std::string&)>& write_back, GuardLive* live) {
  if (!live) live = &NoLive();
  ResolveAnswer out;
  out.choice = choice;
  auto fail = [&](int http, std::string message) {
    out.ok = false;
    out.http = http;
    out.message = std::move(message);
    return out;
  };
  auto rec = ReadGuard(base, name);
  if (!rec || !rec->Pending) return fail(404, "No pending data-loss event");
  const dg::Event ev = *rec->Pending;
  if (!id.empty() && id != ev.ID) return fail(409, "Event id mismatch (already resolved?)");
  const std::optional<Value> recoverable = DecodeData(ev.RecoverableData);
  std::optional<Value> continue_from;
  if (choice == dg::kChoiceRevert) {
    if (!ev.HasRecoverCopy) return fail(422, "No whole-file backup is available to revert to.");
    // The copy is taken from where this guard keeps it, never from a path
    // named in the record.
    auto path = RecoverHTMLPath(base, name);
    if (!path) return fail(422, "Recover path is outside the sync folder.");
    auto copy = ReadRecoverCopy(base, name);
    if (!copy) return fail(422, "Could not read the backup to revert to.");
    if (!write_back || !write_back(*copy)) return fail(422, "Could not read the backup to revert to.");
    continue_from = SafeExtract(*copy).v;
    out.status = std::string(dg::kStatusReverted);
  } else if (choice == dg::kChoiceRestore) {
    if (!recoverable) return fail(422, "Data could not be restored onto the current page; use Revert.");
    auto page = Extractor().Restore(current, *recoverable);
    if (!page || !write_back || !write_back(*page))
      return fail(422, "Data could not be restored onto the current page; use Revert.");
    const Island written = SafeExtract(*page);
    continue_from = written.v ? written.v : recoverable;
    out.status = std::string(dg::kStatusRestored);
  } else if (choice == dg::kChoicePutBack) {
    const Island now = SafeExtract(current);
    if (ev.Typed.empty() || !now.readable || !now.v || !recoverable)
      return fail(422, "Data could not be restored onto the current page; use Revert.");
    dg::PutBackResult put = dg::PutBack(*now.v, ev.Typed, *recoverable);
    if (put.count == 0) return fail(422, "Data could not be restored onto the current page; use Revert.");
    auto page = Extractor().Restore(current, put.island);
    if (!page || !write_back || !write_back(*page))
      return fail(422, "Data could not be restored onto the current page; use Revert.");
    const Island written = SafeExtract(*page);
    continue_from = written.v ? written.v : std::optional<Value>(put.island);
    out.status = std::string(dg::kStatusPutBack);
  } else if (choice == dg::kChoiceDismiss) {
    continue_from = SafeExtract(current).v;
    out.status = std::string(dg::kStatusDismissed);
  } else {
    return fail(400, "Unknown choice");
  }
  const bool reseed = choice == dg::kChoiceDismiss;
  WithGuardLock(GuardKey(base, name), [&] { ClearEventLocked(base, name, continue_from, out.status, reseed); });
  NotifyResolved(live, name, ev.ID);
  out.ok = true;
  return out;
}

void MarkPending(const std::string& base, const std::string& name, std::string_view bytes, std::string_view digest) {
  seen::SetPending(GuardKey(base, name), DigestOf(bytes, digest));
}

void NoteSeen(const std::string& base, const std::string& name, std::string_view bytes, std::string_view known) {
  const std::string key = GuardKey(base, name);
  const std::string digest = DigestOf(bytes, known);
  seen::SetPending(key, digest);
  WithGuardLock(key, [&] {
    // The remembered record is copied only when it changes.
    auto rec = ReadGuardShared(base, name);
    if (!rec || !(*rec)->Base) {
      seen::SetUnstamped(key, digest);
      return;
    }
    seen::DeleteUnstamped(key);
    if ((*rec)->LastSeenHash != digest) {
      GuardRecord seen_now = **rec;
      seen_now.LastSeenHash = digest;
      (void)WriteGuard(base, name, std::move(seen_now));
    }
  });
  seen::ClearPending(key, digest);
}

void CatchUpOutsideEdit(const std::string& base, const std::string& name, std::string_view bytes, GuardLive* live) {
  const std::string key = GuardKey(base, name);
  const std::string digest = GuardSHA256(bytes);
  if (seen::PendingFor(key) == digest) return;
  auto rec = ReadGuardShared(base, name);
  if (!rec || !(*rec)->Base || (*rec)->LastSeenHash == digest) return;
  if (!(*rec)->LastSeenHash.empty()) {
    commits::DataLossGuardArgs a;
    a.BaseDir = base;
    a.Name = name;
    a.NewHTML = std::string(bytes);
    a.Prov = std::string(dg::kExternal);
    (void)RunDataLossGuard(a, live);
  }
  NoteSeen(base, name, bytes, digest);
}

void GuardHooks::MarkPending(const std::string& base, const std::string& name, std::string_view stored,
                             std::string_view digest) {
  servedguard::MarkPending(base, name, stored, digest);
}

void GuardHooks::NoteSeen(const std::string& base, const std::string& name, std::string_view stored,
                          std::string_view digest) {
  servedguard::NoteSeen(base, name, stored, digest);
}

void GuardHooks::PrepareDataLossGuard(const commits::DataLossGuardArgs& args) {
  servedguard::PrepareDataLossGuard(args);
}

bool GuardHooks::NamesBaselineByVersion(const commits::PageIsland& island) { return NamedByVersion(island); }

void GuardHooks::RunDataLossGuard(const commits::DataLossGuardArgs& args) {
  (void)servedguard::RunDataLossGuard(args, live_.get());
}

}  // namespace fernwick::servedguard
