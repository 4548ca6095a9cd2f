#include "app/controls/panel_controls.h"

#include <chrono>
#include <unordered_map>

#include "app/coding/date.h"
#include "app/controls/action_types.h"

namespace fernwick::app::controls {

namespace NewAppControls {

std::vector<Place> places(const std::vector<model::Folder>& folders) {
  std::vector<Place> out;
  out.reserve(folders.size());
  for (const model::Folder& f : folders) out.push_back({f.id, f.name, f.served, !f.origin.canSync()});
  return out;
}

std::optional<std::string> folderID(const std::vector<Place>& places, const std::optional<std::string>& chosen) {
  const Place* first = nullptr;
  const Place* workspace = nullptr;
  for (const Place& p : places) {
    if (!p.served) continue;
    if (chosen && p.id == *chosen) return p.id;
    if (!first) first = &p;
    if (!workspace && p.local && p.name == "workspace") workspace = &p;
  }
  if (workspace) return workspace->id;
  if (first) return first->id;
  return std::nullopt;
}

}  // namespace NewAppControls

namespace PanelControls {

bool showsDocumentAction(std::string_view type, const model::HostSnapshot& snapshot) {
  return snapshot.isSample || snapshot.hostCan(type);
}

bool showsInstallApp(const model::HostSnapshot& snapshot) {
  if (!snapshot.preferences.pageApps) return false;
  return snapshot.isSample || snapshot.hostCan(HostActionType::appInstall);
}

bool showsExport(bool isSample, bool can) { return isSample || can; }
bool showsUpdate(bool can) { return can; }
bool showsSyncPause(bool can) { return can; }
bool showsAnswer(bool can) { return can; }
bool showsNewFromTemplate(int64_t documents) { return documents == 0; }
bool showsFooterSyncPause(int64_t documents, bool connected, bool can) { return connected && can && documents > 0; }
bool showsAppLog(bool isSample) { return isSample; }
bool asksAnotherDestination(std::string_view refusalCode) { return refusalCode == "destination-exists"; }

std::string waitingTitle(const model::WaitingItem& item, const std::optional<model::ProgramRequest>& request,
                         bool appsAvailable, std::string_view programLine) {
  if (appsAvailable) return item.title;
  using K = model::ProgramRequest::Kind;
  if (request) {
    switch (request->kind) {
      case K::claimDocument:
      case K::installApp:
      case K::appPower:
      case K::appCodeChange:
      case K::appFullAccess:
      case K::appUnpinned: return item.title;
      default: break;
    }
  }
  return std::string(programLine);
}

std::optional<std::string> appNotice(const std::optional<std::string>& notice) {
  if (notice == "ask-ai-no-engine") return "Ask AI uses your AI Editing engine, and none is set up yet.";
  if (notice == "new-app-no-engine") return "New apps use your AI Editing engine, and none is set up yet.";
  return std::nullopt;
}

std::vector<ConflictGroup> conflictGroups(const model::HostSnapshot& snapshot) {
  std::unordered_map<std::string_view, std::string_view> folderNames;
  for (const model::Folder& f : snapshot.folders) folderNames.emplace(f.id, f.name);  // the first of an id wins
  std::vector<ConflictGroup> out;
  std::unordered_map<std::string, size_t> at;
  for (const model::WaitingItem& w : snapshot.waiting) {
    if (w.kind != model::WaitingItem::Kind::conflict || !w.earnsDot()) continue;
    std::string name = w.detail;
    if (w.subjectID) {
      auto it = folderNames.find(*w.subjectID);
      if (it != folderNames.end()) name = std::string(it->second);
    }
    auto [slot, fresh] = at.emplace(name, out.size());
    if (fresh) out.push_back({std::move(name), 0});
    ++out[slot->second].count;
  }
  return out;
}

std::vector<model::InstalledApp> followedCodeChanges(const std::vector<model::InstalledApp>& apps,
                                                     base::SysTime now) {
  std::vector<model::InstalledApp> out;
  for (const model::InstalledApp& app : apps) {
    if (app.fullAccess != "allowed" || !app.follows.value_or(false)) continue;
    const model::AppActivity* change = nullptr;
    for (const model::AppActivity& a : app.activity) {
      if (a.kind == "code-change" && a.follow.value_or(false)) {
        change = &a;
        break;
      }
    }
    if (!change) continue;
    const std::optional<base::SysTime> at = coding::ParseDateWithoutFraction(change->at);
    if (!at) continue;
    if (now - *at < std::chrono::seconds(86400)) out.push_back(app);
  }
  return out;
}

}  // namespace PanelControls

}  // namespace fernwick::app::controls
