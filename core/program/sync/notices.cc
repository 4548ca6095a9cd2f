#include "core/program/sync/notices.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/program/sync/state.h"

namespace fernwick::hostsync {

using hoststate::App;

namespace {

// Takes the id out of the ones being delivered and, when it reached the
// person, records it as shown.
void Settle(App& a, const std::string& id, bool shown) {
  State& s = Of(a);
  std::lock_guard lk(s.mu);
  s.delivering.erase(id);
  if (!shown) return;
  auto rec = RecordLocked(a);
  if (!rec) return;
  std::vector<std::string>& ids = (*rec)->Notified;
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
  ids.push_back(id);
  if (ids.size() > config::kMaxNotified) ids.erase(ids.begin(), ids.end() - config::kMaxNotified);
  if (auto st = (*rec)->Save(); !st) a.Logf("Could not keep a shown notice: sync.json: {}", st.error().message());
}

}  // namespace

void Notice(App& a, shellapi::Notice n) {
  State& s = Of(a);
  {
    std::lock_guard lk(s.mu);
    auto rec = RecordLocked(a);
    if (!rec) return;
    const std::vector<std::string>& ids = (*rec)->Notified;
    if (std::find(ids.begin(), ids.end(), n.id) != ids.end()) return;
    // A second caller with the same id finds it here and stops.
    if (!s.delivering.insert(n.id).second) return;
  }
  n.type = "notice";
  if (a.rt->notices.Deliver(n)) return Settle(a, n.id, true);
  auto [title, body] = NoticeText(n);
  const std::string id = n.id;
  bool started = a.tasks.Go("notice", [&a, id, title, body](const base::Context& stop) {
    base::Status st = a.NotifyUser(title, body, stop);
    if (!st) a.Logf("Could not show a notification: {}", st.error().message());
    Settle(a, id, st.has_value());
  });
  if (!started) {
    a.Log("Could not show a notification: the program is stopping or too many notices are waiting");
    Settle(a, id, false);
  }
}

std::pair<std::string, std::string> NoticeText(const shellapi::Notice& n) {
  if (n.kind == "conflict") {
    return {fmt::format("{} changed in both places", n.name), "Sync held this file. Open Needs you in Fernwick to choose."};
  }
  if (n.kind == "keyStopped") {
    return {"Your sync key was refused", "Syncing stopped. Your files are safe. Add a new sync key in Fernwick."};
  }
  if (n.kind == "appOutsideScriptChanged") {
    return {n.name, fmt::format("{} changed on its site. Fernwick kept using the saved copy.", n.detail)};
  }
  if (n.kind == "appFirstCommandAfterEdit") {
    return {n.name, fmt::format("Started {} after an outside edit. Open Fernwick to stop it.", n.detail)};
  }
  if (n.kind == "addedToTeam") return {fmt::format("You were added to {}", n.name), "Set up its folder in Fernwick."};
  if (n.kind == "scriptsNotFixed") {
    return {n.name, "Its outside scripts were not fixed. Open Fernwick to look at them."};
  }
  if (n.kind == "newAppFailed") return {"New App", fmt::format("New App could not make “{}”.", n.name)};
  return {"Fernwick", n.name};
}

std::vector<shellapi::Notice> AddedTeams(const std::vector<config::SyncAccountRow>& old,
                                         const std::vector<config::SyncAccountRow>& rows) {
  std::set<int64_t> known;
  for (const config::SyncAccountRow& r : old) known.insert(r.AccountID);
  std::vector<shellapi::Notice> out;
  for (const config::SyncAccountRow& r : rows) {
    if (r.Kind != "team" || known.contains(r.AccountID) || !r.Sync.Enabled) continue;
    shellapi::Notice n;
    n.id = fmt::format("addedToTeam:{}", r.AccountID);
    n.kind = "addedToTeam";
    n.folder_id = r.FolderID;
    n.name = r.DisplayName.empty() ? r.Username : r.DisplayName;
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace fernwick::hostsync
