#include "core/program/sync/facts.h"

#include <map>
#include <set>

#include <fmt/format.h>

#include "core/program/sync/conflicts.h"
#include "core/program/sync/state.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/time_format.h"

namespace fernwick::hostsync {

using hoststate::App;
using servicelink::SyncSessionReport;

namespace {

// What the sessions of one folder say together.
struct Root {
  bool enabled = false;
  std::string pause_reason;  // of the last paused session
  bool binding = false;
};

appcore::Origin OriginOf(const config::SyncAccountRow& row, const std::string& me) {
  if (row.Kind == "team") return {"team", me, row.Username};
  return {"account", row.Username, ""};
}

std::string ReportPause(const json::Value& paused) {
  if (!paused.IsObject()) return "";
  const json::Value* reason = paused.Find("reason");
  return reason ? std::string(reason->StringOr("")) : "";
}

int64_t CountOf(const std::map<std::string, int64_t>& by, const std::string& reason) {
  auto it = by.find(reason);
  return it == by.end() ? 0 : it->second;
}

// The events of a folder's blocked files and held removals.
void ProblemEvents(const std::string& id, const std::string& name, const SyncSessionReport& x,
                   std::vector<appcore::EventFact>& out) {
  const int64_t not_text = CountOf(x.blockedBy, "not-text"), clashes = CountOf(x.blockedBy, "case-twin");
  const int64_t too_big = x.blocked - not_text - clashes;
  const std::pair<const char*, int64_t> counts[] = {{"fileTooBig", too_big}, {"fileNotText", not_text},
                                                    {"nameClash", clashes}};
  for (auto [kind, n] : counts) {
    if (n > 0) out.push_back({fmt::format("{}:{}", kind, id), kind, id, name, fmt::format("{}", n)});
  }
  if (x.removalHeld && x.removalHeld->files > 0) {
    std::string joined;
    for (size_t i = 0; i < x.removalHeld->paths.size(); ++i) {
      if (i) joined.push_back('\0');
      joined += x.removalHeld->paths[i];
    }
    const std::string digest = base::Sha256Hex(joined).substr(0, 12);
    out.push_back({fmt::format("removalHeld:{}:{}", id, digest), "removalHeld", id, name,
                   fmt::format("{}", x.removalHeld->files)});
  }
}

}  // namespace

std::optional<appcore::Time> SyncTime(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = base::ParseRFC3339(*text);
  if (!t) return std::nullopt;
  return *t;
}

namespace {

// The calendar day of t in a zone offset seconds east of UTC.
int64_t DayOf(std::chrono::system_clock::time_point t, int offset) {
  const int64_t s = base::UnixSeconds(t) + offset;
  return s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
}

// The sync facts from the record and the state under mu. REQUIRES: s.mu held.
void Derive(App& a, const config::Sync& r, DerivedFacts& d, std::chrono::system_clock::time_point now) {
  State& s = Of(a);
  appcore::SyncFacts& sync = d.sync;
  sync.ever_on = r.Account || !r.Accounts.empty() || !r.SyncSessions.empty();
  if (!r.Account) return;
  sync.connected = true;
  sync.username = r.Account->Username;
  sync.full_name = r.Account->FullName;
  sync.key_suffix = r.Account->KeySuffix;
  sync.key_store = r.Account->KeyStore;
  sync.paused = r.Paused;
  sync.key_stopped = r.KeyRefused.has_value() || d.key_unread;
  std::map<std::string_view, Root> roots;
  for (const config::SyncSession& x : r.SyncSessions) {
    Root& root = roots[x.RootID];
    root.enabled = root.enabled || x.Enabled;
    if (x.Paused) root.pause_reason = x.Paused->Reason;
    root.binding = root.binding || s.binding.contains(x.ID);
  }
  std::map<std::string_view, const SyncSessionReport*> reports;
  if (s.last) {
    for (const SyncSessionReport& x : s.last->sessions) {
      reports[x.rootId] = &x;
      sync.syncing_files += x.pendingCount;
      auto t = SyncTime(x.lastSyncAt);
      if (t && (!sync.last_finished_at || *t > *sync.last_finished_at)) sync.last_finished_at = t;
    }
  }
  std::vector<appcore::EventFact> problems;
  std::map<std::string_view, size_t> listed;  // index in d.synced by folder id
  for (const config::SyncAccountRow& row : r.Accounts) {
    const bool team = row.Kind == "team";
    bool viewer = row.Role == "viewer";
    if (team && viewer) sync.view_only_teams++;
    const std::string name = row.DisplayName.empty() ? row.Username : row.DisplayName;
    auto root = roots.find(row.FolderID);
    if (root == roots.end()) {
      appcore::FolderFact folder;
      folder.id = row.FolderID;
      folder.name = name;
      folder.origin = OriginOf(row, r.Account->Username);
      folder.team = team;
      folder.viewer = viewer;
      folder.sync.state = row.Sync.Enabled ? "" : "paused";
      if (auto failed = s.bind_failed.find(row.FolderID); failed != s.bind_failed.end()) {
        folder.sync.set_up_failed = failed->second;
      }
      d.account_folders.push_back(std::move(folder));
      continue;
    }
    auto found = reports.find(row.FolderID);
    const SyncSessionReport* report = found == reports.end() ? nullptr : found->second;
    std::string reason = report ? ReportPause(report->paused) : "";
    if (reason.empty()) reason = root->second.pause_reason;
    std::string role = row.Role;
    if (reason == "viewer" && !viewer) {
      viewer = true;
      role = "viewer";
      if (team) sync.view_only_teams++;
    }
    // A folder listed twice keeps what its last row says.
    auto [at, fresh] = listed.emplace(row.FolderID, d.synced.size());
    if (fresh) d.synced.emplace_back();
    SyncedFolder& out = d.synced[at->second];
    out = SyncedFolder{.id = row.FolderID};
    out.enabled = root->second.enabled;
    out.origin = OriginOf(row, r.Account->Username);
    out.viewer = viewer;
    if (!out.enabled) {
      out.sync.state = "off";
    } else if (r.Paused || !reason.empty() || sync.key_stopped) {
      out.sync.state = "paused";
    } else if (report && report->conflicts > 0) {
      out.sync.state = "conflicts";
    } else if (root->second.binding || (report && (report->status == "syncing" || report->pendingCount > 0))) {
      out.sync.state = "syncing";
    } else {
      out.sync.state = "up-to-date";
    }
    out.sync.role = viewer ? "viewer" : role;
    auto [up, down] = History(a).Today(row.FolderID, now, d.offset);
    out.sync.uploaded_today = up;
    out.sync.downloaded_today = down;
    if (report) {
      out.sync.last_finished_at = SyncTime(report->lastSyncAt);
      const auto& p = report->progress;
      if (p && p->phase == "download" && p->total > 0 && p->done < p->total) {
        out.sync.download = appcore::SyncDownload{p->done, p->total, p->bytesDone, p->bytesTotal};
      }
      if (out.enabled) ProblemEvents(row.FolderID, name, *report, problems);
    }
  }
  for (size_t i = 0; i < d.synced.size(); ++i) d.synced_at.emplace(d.synced[i].id, i);
  d.events = std::move(problems);
  if (r.KeyRefused) {
    d.events.push_back({.id = "syncKeyRefused:" + r.KeyRefused->Since, .kind = "syncKeyRefused"});
  } else if (d.key_unread) {
    d.events.push_back({.id = "syncKeyUnread:" + r.Account->ConnectedAt, .kind = "syncKeyRefused", .detail = "unreadable"});
  }
  std::vector<appcore::EventFact> held = ConflictEventsLocked(a, r);
  d.events.insert(d.events.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
}

}  // namespace

void GatherSyncFacts(App& a, appcore::Facts& f) {
  State& s = Of(a);
  const auto now = std::chrono::system_clock::now();
  const int offset = base::LocalOffsetSeconds(now);
  const int64_t day = DayOf(now, offset);
  std::lock_guard lk(s.mu);
  const bool key_unread = s.key_unread.load();
  const uint64_t history = History(a).Revision();
  // Derived again only when someone else took mu since (and so may have
  // changed what they come from), the day or zone moved, the history
  // changed or the key-unread flag flipped: a snapshot with nothing new
  // copies what the last one derived.
  std::optional<DerivedFacts>& d = s.derived;
  if (!d || d->taken + 1 != s.mu.taken() || d->day != day || d->offset != offset || d->history != history ||
      d->key_unread != key_unread) {
    d.reset();
    auto rec = RecordLocked(a);
    if (!rec) return;
    d.emplace();
    d->day = day;
    d->offset = offset;
    d->history = history;
    d->key_unread = key_unread;
    Derive(a, **rec, *d, now);
  }
  d->taken = s.mu.taken();
  const appcore::SyncFacts& g = d->sync;
  f.sync.ever_on = g.ever_on;
  if (!g.connected) return;
  f.sync.connected = true;
  f.sync.username = g.username;
  f.sync.full_name = g.full_name;
  f.sync.key_suffix = g.key_suffix;
  f.sync.key_store = g.key_store;
  f.sync.paused = g.paused;
  f.sync.key_stopped = g.key_stopped;
  f.sync.syncing_files += g.syncing_files;
  if (g.last_finished_at && (!f.sync.last_finished_at || *g.last_finished_at > *f.sync.last_finished_at)) {
    f.sync.last_finished_at = g.last_finished_at;
  }
  f.sync.view_only_teams += g.view_only_teams;
  for (appcore::FolderFact& folder : f.folders) {
    auto at = d->synced_at.find(folder.id);
    if (at == d->synced_at.end()) continue;
    const SyncedFolder* it = &d->synced[at->second];
    folder.synced = it->enabled;
    folder.origin = it->origin;
    folder.viewer = it->viewer;
    folder.sync = it->sync;
  }
  f.folders.insert(f.folders.end(), d->account_folders.begin(), d->account_folders.end());
  f.events.insert(f.events.end(), d->events.begin(), d->events.end());
}

}  // namespace fernwick::hostsync
