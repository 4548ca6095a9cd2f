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

struct Synced {
  bool enabled = false;
  appcore::Origin origin;
  bool viewer = false;
  appcore::FolderSync sync;
};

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

void GatherSyncFacts(App& a, appcore::Facts& f) {
  State& s = Of(a);
  std::map<std::string, Synced> synced;
  std::vector<appcore::FolderFact> account_folders;
  std::vector<appcore::EventFact> problems, events;
  {
    std::lock_guard lk(s.mu);
    auto rec = RecordLocked(a);
    if (!rec) return;
    const config::Sync& r = **rec;
    f.sync.ever_on = r.Account || !r.Accounts.empty() || !r.SyncSessions.empty();
    if (!r.Account) return;
    f.sync.connected = true;
    f.sync.username = r.Account->Username;
    f.sync.full_name = r.Account->FullName;
    f.sync.key_suffix = r.Account->KeySuffix;
    f.sync.key_store = r.Account->KeyStore;
    f.sync.paused = r.Paused;
    f.sync.key_stopped = r.KeyRefused.has_value() || s.key_unread.load();
    std::map<std::string, Root> roots;
    for (const config::SyncSession& x : r.SyncSessions) {
      Root& root = roots[x.RootID];
      root.enabled = root.enabled || x.Enabled;
      if (x.Paused) root.pause_reason = x.Paused->Reason;
      root.binding = root.binding || s.binding.contains(x.ID);
    }
    std::map<std::string, const SyncSessionReport*> reports;
    if (s.last) {
      for (const SyncSessionReport& x : s.last->sessions) {
        reports[x.rootId] = &x;
        f.sync.syncing_files += x.pendingCount;
        auto t = SyncTime(x.lastSyncAt);
        if (t && (!f.sync.last_finished_at || *t > *f.sync.last_finished_at)) f.sync.last_finished_at = t;
      }
    }
    const auto now = std::chrono::system_clock::now();
    const int offset = base::LocalOffsetSeconds(now);
    for (const config::SyncAccountRow& row : r.Accounts) {
      const bool team = row.Kind == "team";
      bool viewer = row.Role == "viewer";
      if (team && viewer) f.sync.view_only_teams++;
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
        account_folders.push_back(std::move(folder));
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
        if (team) f.sync.view_only_teams++;
      }
      Synced& out = synced[row.FolderID];
      out.enabled = root->second.enabled;
      out.origin = OriginOf(row, r.Account->Username);
      out.viewer = viewer;
      if (!out.enabled) {
        out.sync.state = "off";
      } else if (r.Paused || !reason.empty() || f.sync.key_stopped) {
        out.sync.state = "paused";
      } else if (report && report->conflicts > 0) {
        out.sync.state = "conflicts";
      } else if (root->second.binding || (report && (report->status == "syncing" || report->pendingCount > 0))) {
        out.sync.state = "syncing";
      } else {
        out.sync.state = "up-to-date";
      }
      out.sync.role = viewer ? "viewer" : role;
      auto [up, down] = History(a).Today(row.FolderID, now, offset);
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
    events = std::move(problems);
    if (r.KeyRefused) {
      events.push_back({.id = "syncKeyRefused:" + r.KeyRefused->Since, .kind = "syncKeyRefused"});
    } else if (s.key_unread.load()) {
      events.push_back({.id = "syncKeyUnread:" + r.Account->ConnectedAt, .kind = "syncKeyRefused", .detail = "unreadable"});
    }
    std::vector<appcore::EventFact> held = ConflictEventsLocked(a, r);
    events.insert(events.end(), held.begin(), held.end());
  }
  for (appcore::FolderFact& folder : f.folders) {
    auto it = synced.find(folder.id);
    if (it == synced.end()) continue;
    folder.synced = it->second.enabled;
    folder.origin = it->second.origin;
    folder.viewer = it->second.viewer;
    folder.sync = it->second.sync;
  }
  f.folders.insert(f.folders.end(), account_folders.begin(), account_folders.end());
  f.events.insert(f.events.end(), events.begin(), events.end());
}

}  // namespace fernwick::hostsync
