// The pending event as the page sees it, and the person's choices on it:
// dismiss, restore, put-back and revert. Both run as jobs on the page's queue
// and block their caller until the job has ended.
#include <fmt/core.h>

#include "core/history/loss_guard/guard.h"
#include "core/history/loss_guard/guard_errors.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/island_decode.h"
#include "core/history/loss_guard/measures.h"
#include "lib/base/crypto.h"

namespace fernwick::dataguard {
namespace {

using dataapi::Value;

// The version store's code for a page that has no history yet.
constexpr std::string_view kCodeNoHistory = "versions_no_history";

// A failure of Restore as Resolve answers it.
base::Error RestoreFailure(base::Error e) {
  if (e.Is(kCodeCannotRestore)) return e;
  return WrapFixed(CannotRestoreError(), std::move(e));
}

}  // namespace

base::Result<std::optional<ClientEvent>> Guard::CurrentEvent(std::string_view key, std::string_view path,
                                                             const ReadFn& read) {
  using Answer = std::optional<ClientEvent>;
  if (key.empty()) {
    Log(fmt::format("dataguard: {} has no history key; guard skipped", path));
    return Answer();
  }
  std::optional<base::Result<Answer>> out;
  RunAndWait(std::string(key), [&] {
    auto bytes = read();
    if (!bytes) {
      if (bytes.error().Is(base::kNotExist)) {
        out = Answer();
      } else {
        out = std::unexpected(bytes.error());
      }
      return;
    }
    out = CurrentEventJob(key, path, *bytes);
  });
  if (!out) return Answer();
  return std::move(*out);
}

base::Result<std::optional<ClientEvent>> Guard::CurrentEventJob(std::string_view key, std::string_view path,
                                                                std::string_view bytes) {
  using Answer = std::optional<ClientEvent>;
  SweepOnce(key, path);
  State st = TRY(store_.Read(key, path));
  Value cur = ExtractOrNull(path, bytes);
  if (st.Pending) {
    const Event& ev = *st.Pending;
    Value recoverable;
    bool have_recoverable = false;
    if (auto r = DecodeIsland(ev.RecoverableData)) {
      recoverable = std::move(*r);
      have_recoverable = !IsAbsent(recoverable);
    } else {
      Log(fmt::format("dataguard: could not read an event's recoverable data: {}", r.error().message()));
    }
    if (have_recoverable && !IsAbsent(cur)) {
      if (auto norm = NormalizeComposedBaseline(recoverable, bytes)) recoverable = std::move(*norm);
      Destruction d = Classify(recoverable, cur);
      if (!d.AnyDestruction && d.ModifiedAtoms == 0 && d.PlaceholderResets == 0) {
        // The data is back on the page by other means.
        ClearEvent(st, cur, kStatusRestored, false);
        TRY(store_.Write(key, path, st));
        return Answer();
      }
    }
    LogFn log = [this](std::string_view line) { Log(line); };
    auto can_restore = [&](const Value& island) { return ext_->CanRestore(bytes, island); };
    return Answer(BuildClientEvent(ev, cur, can_restore, log));
  }
  if (!IsAbsent(cur) && !IsEmptyIsland(cur) && !st.Base) {
    st.Base = BaselineOf(cur);
    st.UIWorkPending = false;
    st.LastSeenHash = base::Sha256Hex(bytes);
    if (auto w = store_.Write(key, path, st); !w) {
      // A page without a history folder simply gets no baseline yet.
      if (!w.error().Is(kCodeNoHistory) && !w.error().Is(base::kNotExist)) return std::unexpected(w.error());
    }
  }
  return Answer();
}

base::Result<ResolveResult> Guard::Resolve(std::string_view key, std::string_view path, std::string_view id,
                                           std::string_view choice, std::string current, const WriteFn& write) {
  ResolvePlan plan = TRY(PlanResolve(key, path, id, choice, current));
  if (!plan.Bytes) return plan.Result;
  if (!write) {
    base::Error refusal = choice == kChoiceRevert ? NoBackupError() : CannotRestoreError();
    return base::Fail(WithNote(std::move(refusal), fmt::format("a {} needs a write-back", choice)));
  }
  TRY(write(*plan.Bytes));
  return FinishResolve(key, path, std::move(plan)).Wait();
}

base::Result<ResolvePlan> Guard::PlanResolve(std::string_view key, std::string_view path, std::string_view id,
                                             std::string_view choice, const std::string& current) {
  if (key.empty()) {
    Log(fmt::format("dataguard: {} has no history key; guard skipped", path));
    return base::Fail(NoPendingError());
  }
  std::optional<base::Result<ResolvePlan>> out;
  RunAndWait(std::string(key), [&] { out = PlanJob(key, path, id, choice, current); });
  if (!out) return base::Fail("dataguard: the resolution did not finish");
  return std::move(*out);
}

base::Result<ResolveResult> Guard::Finishing::Wait() {
  if (!answer_.valid()) return base::Fail("dataguard: the resolution did not finish");
  // A job dropped at shutdown leaves its promise unkept.
  try {
    return answer_.get();
  } catch (const std::future_error&) {
    return base::Fail("dataguard: the resolution did not finish");
  }
}

Guard::Finishing Guard::FinishResolve(std::string_view key, std::string_view path, ResolvePlan plan) {
  Finishing f;
  auto done = std::make_shared<std::promise<base::Result<ResolveResult>>>();
  f.answer_ = done->get_future();
  queue()->Do(std::string(key), [this, done, key = std::string(key), path = std::string(path),
                                 plan = std::move(plan)] { done->set_value(FinishJob(key, path, plan)); });
  return f;
}

base::Result<ResolvePlan> Guard::PlanJob(std::string_view key, std::string_view path, std::string_view id,
                                         std::string_view choice, const std::string& current) {
  SweepOnce(key, path);
  State st = TRY(store_.Read(key, path));
  if (!st.Pending) return base::Fail(NoPendingError());
  if (!id.empty() && id != st.Pending->ID) return base::Fail(WrongEventError());
  const Event& ev = *st.Pending;

  auto recoverable = [&]() -> Value {
    auto r = DecodeIsland(ev.RecoverableData);
    if (r) return std::move(*r);
    Log(fmt::format("dataguard: could not read an event's recoverable data: {}", r.error().message()));
    return Value();
  };
  // The island of bytes, or none when they hold no data or cannot be read.
  auto island_of = [&](std::string_view bytes) -> std::optional<Value> {
    Value v = ExtractOrNull(path, bytes);
    if (IsAbsent(v)) return std::nullopt;
    return v;
  };
  ResolvePlan plan;
  plan.Result = ResolveResult{ev.ID, std::string(choice), ""};

  if (choice == kChoiceDismiss) {
    ClearEvent(st, island_of(current), kStatusDismissed, true);
    st.LastSeenHash = base::Sha256Hex(current);
    TRY(store_.Write(key, path, st));
    plan.Result.Status = st.Status;
    return plan;
  }
  if (choice == kChoiceRestore) {
    Value rec = recoverable();
    auto restored = ext_->Restore(current, rec);
    if (!restored) return base::Fail(RestoreFailure(restored.error()));
    plan.Result.Status = std::string(kStatusRestored);
    plan.Bytes = std::move(*restored);
    plan.Island = std::move(rec);  // Restore read the written page back to this island
    return plan;
  }
  if (choice == kChoicePutBack) {
    if (ev.Typed.empty()) return base::Fail(CannotRestoreError());
    Value rec = recoverable();
    Value cur = ExtractOrNull(path, current);
    PutBackResult put = PutBack(cur, ev.Typed, rec);
    if (put.count == 0) return base::Fail(CannotRestoreError());
    auto restored = ext_->Restore(current, put.island);
    if (!restored) return base::Fail(RestoreFailure(restored.error()));
    plan.Result.Status = std::string(kStatusPutBack);
    plan.Bytes = std::move(*restored);
    plan.Island = std::move(put.island);
    return plan;
  }
  if (choice == kChoiceRevert) {
    if (!ev.HasRecoverCopy) return base::Fail(NoBackupError());
    auto copy = store_.ReadRecover(key, path);
    if (!copy) return base::Fail(WrapFixed(NoBackupError(), copy.error()));
    // An empty copy is no backup: writing it would empty the page.
    if (!*copy || (*copy)->empty()) return base::Fail(NoBackupError());
    plan.Result.Status = std::string(kStatusReverted);
    plan.Island = island_of(**copy);
    plan.Bytes = std::move(**copy);
    return plan;
  }
  return base::Fail(BadChoiceError());
}

base::Result<ResolveResult> Guard::FinishJob(std::string_view key, std::string_view path, const ResolvePlan& plan) {
  State st = TRY(store_.Read(key, path));
  // The event may have resolved itself meanwhile; the written bytes stand.
  if (st.Pending && st.Pending->ID == plan.Result.ID) {
    ClearEvent(st, plan.Island, plan.Result.Status, false);
  }
  if (plan.Bytes) st.LastSeenHash = base::Sha256Hex(*plan.Bytes);
  TRY(store_.Write(key, path, st));
  return plan.Result;
}

void Guard::ClearEvent(State& st, const std::optional<Value>& island, std::string_view status, bool dismissal) const {
  st.Pending.reset();
  st.Status = std::string(status);
  st.UIWorkPending = false;
  st.Typed = DropGone(st.Typed, island ? *island : Value());
  if (dismissal) {
    if (island) {
      st.Base = BaselineOf(*island);
    } else {
      st.Base.reset();
    }
    return;
  }
  if (island && !IsEmptyIsland(*island)) st.Base = BaselineOf(*island);
}

}  // namespace fernwick::dataguard
