#include "core/program/sync/reports.h"

#include <map>
#include <set>
#include <string>

#include "core/program/sync/conflicts.h"
#include "core/program/sync/connect.h"
#include "core/program/sync/history.h"
#include "core/program/sync/notices.h"
#include "core/program/sync/refusal.h"
#include "core/program/sync/state.h"
#include "core/program/sync/wanted.h"
#include "core/sync/key/key.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/time_format.h"
#include <fmt/format.h>

namespace fernwick::hostsync {

using hoststate::App;

namespace {

// The reason of a session report's pause ("" when none or unreadable).
std::string PauseReason(const json::Value& paused) {
  if (!paused.IsObject()) return "";
  const json::Value* reason = paused.Find("reason");
  return reason ? std::string(reason->StringOr("")) : "";
}

// The fields of a session the service owns, as a report's row gives them.
struct ReportRecord {
  std::string id;
  std::optional<config::SyncPaused> paused;
  int64_t accountId = 0;
  std::optional<config::SyncCached> cached;
  std::optional<std::string> legacyMetaDir;
};

base::Status ReadRecord(const json::Value& v, ReportRecord* out) {
  if (!v.IsObject()) return base::Fail("sync report: a session's row is not an object");
  auto text = [](const json::Value* m, const char* what) -> base::Result<std::optional<std::string>> {
    if (!m || m->IsNull()) return std::optional<std::string>();
    if (!m->IsString()) return base::Fail(fmt::format("sync report: {} is not a string", what));
    return std::optional<std::string>(m->string());
  };
  auto id = TRY(text(v.Find("id"), "id"));
  out->id = id.value_or("");
  if (const json::Value* n = v.Find("accountId"); n && !n->IsNull()) {
    out->accountId = TRY(n->AsInt());
  }
  if (const json::Value* p = v.Find("paused"); p && !p->IsNull()) {
    if (!p->IsObject()) return base::Fail("sync report: paused is not an object");
    config::SyncPaused paused;
    paused.Reason = TRY(text(p->Find("reason"), "paused.reason")).value_or("");
    paused.Since = TRY(text(p->Find("since"), "paused.since")).value_or("");
    out->paused = std::move(paused);
  }
  if (const json::Value* c = v.Find("cached"); c && !c->IsNull()) {
    if (!c->IsObject()) return base::Fail("sync report: cached is not an object");
    config::SyncCached cached;
    cached.Username = TRY(text(c->Find("username"), "cached.username")).value_or("");
    cached.DisplayName = TRY(text(c->Find("displayName"), "cached.displayName")).value_or("");
    cached.Role = TRY(text(c->Find("role"), "cached.role")).value_or("");
    out->cached = std::move(cached);
  }
  out->legacyMetaDir = TRY(text(v.Find("legacyMetaDir"), "legacyMetaDir"));
  // The held conflicts are read from this folder, relative to the service's
  // sync-meta folder: a name that would lead anywhere else is refused here
  // already (and the read itself stays beneath sync-meta).
  if (out->legacyMetaDir && !out->legacyMetaDir->empty() && !base::filepath::IsPlainRelative(*out->legacyMetaDir)) {
    return base::Fail(fmt::format("sync report: legacyMetaDir {} is not a folder beneath sync-meta",
                                  base::Quote(*out->legacyMetaDir)));
  }
  return base::Ok();
}

// Copies the service's fields of each reported row into the sessions; true
// when a session changed.
bool TakeSessionRows(App& a, config::Sync& r, const servicelink::SyncReport& report) {
  bool changed = false;
  for (const servicelink::SyncSessionReport& x : report.sessions) {
    if (x.record.IsNull()) continue;
    ReportRecord row;
    if (auto st = ReadRecord(x.record, &row); !st) {
      a.Logf("A sync report's row for session {} did not read: {}", x.sessionId, st.error().message());
      continue;
    }
    if (row.id != x.sessionId) continue;
    for (config::SyncSession& session : r.SyncSessions) {
      if (session.ID != x.sessionId) continue;
      config::SyncSession copy = session;
      // A pause the service keeps keeps its own extra members.
      if (row.paused && session.Paused) row.paused->Extra = session.Paused->Extra;
      copy.Paused = row.paused;
      if (row.accountId != 0) copy.AccountID = row.accountId;
      if (row.cached) {
        row.cached->Extra = session.Cached.Extra;
        copy.Cached = *row.cached;
      }
      copy.LegacyMetaDir = row.legacyMetaDir;
      if (!(copy == session)) {
        session = std::move(copy);
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace

bool NewlyKeyRevoked(const servicelink::SyncReport* previous, const servicelink::SyncReport& report) {
  std::map<std::string, bool> revoked;
  if (previous) {
    for (const servicelink::SyncSessionReport& x : previous->sessions) {
      revoked[x.sessionId] = PauseReason(x.paused) == "key-revoked";
    }
  }
  for (const servicelink::SyncSessionReport& x : report.sessions) {
    if (PauseReason(x.paused) != "key-revoked") continue;
    auto it = revoked.find(x.sessionId);
    if (it == revoked.end() || !it->second) return true;
  }
  return false;
}

std::optional<std::vector<config::SyncAccountRow>> ReportedAccountRows(App& a, const config::Sync& r,
                                                                       const json::Value& accounts) {
  if (!r.Account || accounts.IsNull() || (accounts.IsArray() && accounts.array().empty())) return std::nullopt;
  json::Value wrapped = json::Value::MakeObject();
  wrapped.object().Set("ok", true);
  wrapped.object().Set("accounts", accounts);
  auto found = accounts.IsArray() ? synckey::DecodeDiscovery(wrapped)
                                  : base::Result<synckey::Discovery>(base::Fail("sync report: accounts is not a list"));
  if (!found) {
    a.Logf("A sync report's accounts did not read: {}", found.error().message());
    return std::nullopt;
  }
  std::vector<config::SyncAccountRow> rows = MergeAccountRows(a, r.Accounts, found->accounts);
  std::set<std::string> listed, rooted;
  for (const config::SyncAccountRow& row : rows) listed.insert(row.FolderID);
  for (const config::SyncSession& x : r.SyncSessions) rooted.insert(x.RootID);
  for (const config::SyncAccountRow& row : r.Accounts) {
    if (!listed.contains(row.FolderID) && rooted.contains(row.FolderID)) rows.push_back(row);
  }
  if (rows == r.Accounts) return std::nullopt;
  return rows;
}

bool TakeSyncReport(App& a, const servicelink::SyncReport& report) {
  State& s = Of(a);
  std::vector<shellapi::Notice> notices;
  bool conflicts_changed = false, key_stopped = false;
  {
    std::lock_guard lk(s.mu);
    // A report taken while sync.json does not read is sent again: it only
    // becomes the newest one once it is taken whole, so that the resent
    // report is still compared with the one before it (a revocation in it
    // is still new).
    auto rec = RecordLocked(a);
    if (!rec) {
      a.Logf("Could not keep a sync report: sync.json: {}", rec.error().message());
      return false;
    }
    conflicts_changed = ConflictsChanged(s.last ? &*s.last : nullptr, s.conflicts, report);
    const bool revoked = NewlyKeyRevoked(s.last ? &*s.last : nullptr, report);
    s.last = report;
    config::Sync& r = **rec;
    bool changed = TakeSessionRows(a, r, report);
    if (auto rows = ReportedAccountRows(a, r, report.accounts)) {
      notices = AddedTeams(r.Accounts, *rows);
      r.Accounts = std::move(*rows);
      changed = true;
    }
    if ((report.keyRefused || revoked) && r.Account && !r.KeyRefused) {
      config::SyncKeyRefused stop;
      stop.Since = base::FormatRFC3339(std::chrono::system_clock::now());
      notices.push_back({.type = "notice", .id = "keyStopped:" + stop.Since, .kind = "keyStopped"});
      r.KeyRefused = std::move(stop);
      changed = key_stopped = true;
    }
    if (changed) {
      if (auto st = r.Save(); !st) a.Logf("Could not keep a sync report: sync.json: {}", st.error().message());
    }
  }
  for (shellapi::Notice& n : notices) Notice(a, std::move(n));
  KeepSyncHistory(a, report.events);
  if (conflicts_changed) ReadHeldConflicts(a);
  if (key_stopped && !a.tasks.Go("sending the sync state", [&a](const base::Context&) { SendSyncWanted(a, ""); })) {
    a.Log("Could not start sending the sync state");
  }
  MarkChanged(a);
  return true;
}

}  // namespace fernwick::hostsync
