#include "core/program/sync/facts.h"

#include <map>
#include <set>

#include "core/program/sync/conflicts.h"
#include "core/program/sync/state.h"
#include "lib/base/time_format.h"

namespace fernwick::hostsync {

using hoststate::App;

namespace {

struct Synced {
  bool enabled = false;
  appcore::Origin origin;
  bool viewer = false;
  appcore::FolderSync sync;
};

appcore::Origin OriginOf(const config::SyncAccountRow& row, const std::string& me) {
  if (row.Kind == "team") return {"team", me, row.Username};
  return {"account", row.Username, ""};
}

}  // namespace

void GatherSyncFacts(App& a, appcore::Facts& f) {
  State& s = Of(a);
  std::map<std::string, Synced> synced;
  std::vector<appcore::FolderFact> account_folders;
  std::vector<appcore::EventFact> events;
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
    std::set<std::string> roots, enabled;
    std::map<std::string, std::string> pause_reason;
    for (const config::SyncSession& x : r.SyncSessions) {
      roots.insert(x.RootID);
      if (x.Enabled) enabled.insert(x.RootID);
      if (x.Paused) pause_reason[x.RootID] = x.Paused->Reason;
    }
    const auto now = std::chrono::system_clock::now();
    const int offset = base::LocalOffsetSeconds(now);
    for (const config::SyncAccountRow& row : r.Accounts) {
      const bool team = row.Kind == "team", viewer = row.Role == "viewer";
      if (team && viewer) f.sync.view_only_teams++;
      const std::string name = row.DisplayName.empty() ? row.Username : row.DisplayName;
      if (!roots.contains(row.FolderID)) {
        appcore::FolderFact folder;
        folder.id = row.FolderID;
        folder.name = name;
        folder.origin = OriginOf(row, r.Account->Username);
        folder.team = team;
        folder.viewer = viewer;
        folder.sync.state = row.Sync.Enabled ? "" : "paused";
        account_folders.push_back(std::move(folder));
        continue;
      }
      Synced& out = synced[row.FolderID];
      out.enabled = enabled.contains(row.FolderID);
      out.origin = OriginOf(row, r.Account->Username);
      out.viewer = viewer;
      auto reason = pause_reason.find(row.FolderID);
      const bool paused_here = reason != pause_reason.end() && !reason->second.empty();
      if (!out.enabled) {
        out.sync.state = "off";
      } else if (r.Paused || paused_here || f.sync.key_stopped) {
        out.sync.state = "paused";
      } else {
        out.sync.state = "up-to-date";
      }
      out.sync.role = viewer ? "viewer" : row.Role;
      auto [up, down] = History(a).Today(row.FolderID, now, offset);
      out.sync.uploaded_today = up;
      out.sync.downloaded_today = down;
    }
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
