// The sample effect of the actions on installed apps, grants, programs,
// requests, documents, AI editing, settings, offline copies, updates and the
// host, and the actions whose effect lies outside the snapshot.
#include <algorithm>
#include <variant>

#include "app/preview/reducer_steps.h"

namespace fernwick::app::preview::steps {

using model::HostSnapshot;
using model::InstalledApp;

namespace {

template <class T>
T* ByID(std::vector<T>& list, std::string_view id) {
  for (T& x : list) {
    if (x.id == id) return &x;
  }
  return nullptr;
}

template <class T, class Pred>
void RemoveIf(std::vector<T>& list, Pred pred) {
  list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

template <class T>
void RemoveID(std::vector<T>& list, std::string_view id) {
  RemoveIf(list, [&](const T& x) { return x.id == id; });
}

void RemoveValue(std::vector<std::string>& list, std::string_view value) {
  RemoveIf(list, [&](const std::string& x) { return x == value; });
}

void AppendOnce(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

struct Others {
  HostSnapshot& s;

  // Runs change on the first app with id, if there is one.
  template <class F>
  void App(std::string_view id, F change) const {
    if (InstalledApp* app = ByID(s.installedApps, id)) change(*app);
  }
  template <class F>
  void Program(std::string_view id, F change) const {
    if (model::Program* p = ByID(s.programs, id)) change(*p);
  }
  template <class F>
  void Tool(std::string_view id, F change) const {
    if (model::AIEditTool* t = ByID(s.preferences.aiEditTools, id)) change(*t);
  }
  void ClearOffline() const { s.offline = {.available = true, .bytes = 0, .files = 0}; }

  // Installed apps.
  void operator()(const A::renameApp& a) const {
    App(a.id, [&](InstalledApp& x) { x.name = a.name; });
  }
  void operator()(const A::uninstallApp& a) const { RemoveID(s.installedApps, a.id); }
  void operator()(const A::locateApp& a) const {
    App(a.id, [&](InstalledApp& x) {
      x.path = a.path;
      x.missing = false;
    });
  }
  void operator()(const A::removeFolder& a) const {
    App(a.id, [&](InstalledApp& x) { RemoveIf(x.kept, [&](const model::KeptRoot& k) { return k.root == a.root; }); });
  }
  void operator()(const A::revokeAll& a) const {
    App(a.id, [](InstalledApp& x) { x.kept.clear(); });
  }
  void operator()(const A::revokePower& a) const {
    App(a.id, [](InstalledApp& x) { x.fullAccess.reset(); });
  }
  void operator()(const A::setAskAI& a) const {
    App(a.id, [&](InstalledApp& x) {
      if (a.on) {
        RemoveValue(x.never, "ai");
      } else {
        AppendOnce(x.never, "ai");
      }
    });
  }
  void operator()(const A::allowAsking& a) const {
    App(a.id, [&](InstalledApp& x) { RemoveValue(x.never, a.power); });
  }
  void operator()(const A::setAppShared& a) const {
    App(a.id, [&](InstalledApp& x) {
      if (x.shared) x.shared->on = a.on;
    });
  }
  void operator()(const A::unfollow& a) const {
    App(a.id, [](InstalledApp& x) { x.follows = false; });
  }
  void operator()(const A::claimFile& a) const {
    App(a.id, [](InstalledApp& x) {
      x.claimable = false;
      x.owner = "yours";
      x.origin = "mine";
    });
  }
  void operator()(const A::clearActivity& a) const {
    App(a.id, [](InstalledApp& x) { x.activity.clear(); });
  }
  void operator()(const A::stopService& a) const {
    if (!ByID(s.installedApps, a.id)) return;
    App(a.id, [](InstalledApp& x) { x.serviceStatus = "stopped"; });
    RemoveIf(s.runningNow, [&](const model::RunningItem& r) { return r.appID == a.id; });
  }
  void operator()(const A::restartHeadlessService& a) const {
    App(a.id, [](InstalledApp& x) {
      x.serviceStatus = "running";
      x.serviceError.reset();
    });
  }
  void operator()(const A::stopRun& a) const { RemoveID(s.runningNow, a.run); }
  void operator()(const A::setDangerApps& a) const { s.preferences.dangerApps = a.value; }

  // Grants, access and agent files.
  void operator()(const A::revokePage& a) const { RemoveID(s.pageGrants, a.id); }
  void operator()(const A::removeServiceGrant& a) const { RemoveID(s.serviceGrants, a.id); }
  void operator()(const A::removeReadAccess& a) const { RemoveID(s.readAccess, a.id); }
  void operator()(const A::unlinkAgentFile& a) const { RemoveID(s.linkedFiles, a.id); }
  void operator()(const A::unlinkAllAgentFiles&) const { s.linkedFiles.clear(); }

  // Programs.
  void operator()(const A::removeProgramAccess& a) const {
    Program(a.programID, [&](model::Program& p) {
      RemoveValue(p.allowedDocuments, a.document);
      AppendOnce(p.removedDocuments, a.document);
    });
  }
  void operator()(const A::removeAllProgramAccess& a) const {
    Program(a.programID, [](model::Program& p) {
      for (const std::string& d : p.allowedDocuments) AppendOnce(p.removedDocuments, d);
      p.allowedDocuments.clear();
      p.allTrustedFolders = false;
    });
  }
  void operator()(const A::askProgramAgain& a) const {
    // "document-trust" stands for document trust, not a program.
    if (a.programID == "document-trust") {
      RemoveValue(s.deniedDocuments, a.documentID);
      return;
    }
    Program(a.programID, [&](model::Program& p) {
      RemoveValue(p.removedDocuments, a.documentID);
      AppendOnce(p.allowedDocuments, a.documentID);
    });
  }

  // Requests, waiting items and documents.
  void operator()(const A::answer& a) const {
    model::ProgramRequest* r = ByID(s.requests, a.requestID);
    if (!r || r->revision != a.revision) return;
    const std::string program = r->program;
    const std::string document = r->document;
    RemoveID(s.requests, a.requestID);
    RemoveIf(s.waiting, [&](const model::WaitingItem& w) { return w.subjectID == a.requestID; });
    if (a.answer == "deny" || a.answer == "deny-document") return;
    for (model::Program& p : s.programs) {
      if (p.name != program) continue;
      AppendOnce(p.allowedDocuments, document);
      RemoveValue(p.removedDocuments, document);
      break;
    }
  }
  void operator()(const A::markSeen& a) const {
    for (model::WaitingItem& w : s.waiting) {
      if (std::find(a.waitingIDs.begin(), a.waitingIDs.end(), w.id) != a.waitingIDs.end()) w.seen = true;
    }
  }
  void operator()(const A::forgetDocument& a) const { RemoveID(s.documents, a.id); }

  // AI editing tools.
  void operator()(const A::setAIEditTool& a) const { s.preferences.aiEditTool = a.value; }
  void operator()(const A::setAIEditModel& a) const {
    Tool(a.tool, [&](model::AIEditTool& t) {
      t.model = a.model;
      const std::vector<std::string> offered = t.effortsFor(t.model);
      if (!t.effort.empty() && !offered.empty() &&
          std::find(offered.begin(), offered.end(), t.effort) == offered.end()) {
        t.effort.clear();
      }
    });
  }
  void operator()(const A::setAIEditEffort& a) const {
    Tool(a.tool, [&](model::AIEditTool& t) { t.effort = a.effort; });
  }
  void operator()(const A::setAIEditCustom& a) const {
    for (model::AIEditTool& t : s.preferences.aiEditTools) {
      if (!t.custom) continue;
      t.command = a.command;
      break;
    }
  }

  // Settings.
  void operator()(const A::setOpenAtLogin& a) const { s.preferences.openAtLogin = a.value; }
  void operator()(const A::setAIEditing& a) const { s.preferences.aiEditing = a.value; }
  void operator()(const A::setPageApps& a) const { s.preferences.pageApps = a.value; }
  void operator()(const A::setAIReadApps& a) const { s.preferences.aiReadApps = a.value; }
  void operator()(const A::setOfflineCopies& a) const {
    s.preferences.offlineCopies = a.value;
    if (!a.value) ClearOffline();
  }
  void operator()(const A::setAgentSessions& a) const { s.preferences.agentSessions = a.value; }
  void operator()(const A::setOfflinePolicy& a) const { s.preferences.offlinePolicy = a.value; }
  void operator()(const A::setAppearance& a) const { s.preferences.appearance = a.value; }
  void operator()(const A::setYourName& a) const { s.preferences.yourName = a.value; }
  void operator()(const A::setUseName& a) const { s.preferences.useName = a.value; }
  void operator()(const A::setAutoUpdate& a) const { s.update.automatic = a.value; }
  void operator()(const A::dismissProgramsRetiredNotice&) const { s.programsRetiredNotice = false; }

  // Offline copies, updates and the host.
  void operator()(const A::clearOfflineCopies&) const { ClearOffline(); }
  void operator()(const A::startUpdate&) const {
    if (s.update.ready) s.update.finishing = true;
  }
  void operator()(const A::finishUpdate&) const {
    if (!s.update.ready || !s.update.finishing) return;
    s.update.current = *s.update.ready;
    s.update.ready.reset();
    s.update.finishing = false;
  }
  void operator()(const A::restartHost&) const { s.hostStopped = false; }

  // Effects outside the snapshot, or not modelled: nothing changes.
  template <class Unchanged>
    requires(std::is_same_v<Unchanged, A::resolveConflict> || std::is_same_v<Unchanged, A::resolveRemoval> ||
             std::is_same_v<Unchanged, A::updatePrepared> || std::is_same_v<Unchanged, A::openApp> ||
             std::is_same_v<Unchanged, A::revealApp> || std::is_same_v<Unchanged, A::revealAppFile> ||
             std::is_same_v<Unchanged, A::newApp> || std::is_same_v<Unchanged, A::installApp> ||
             std::is_same_v<Unchanged, A::openDocument> || std::is_same_v<Unchanged, A::revealDocument> ||
             std::is_same_v<Unchanged, A::exportDocument> || std::is_same_v<Unchanged, A::recoverDocument> ||
             std::is_same_v<Unchanged, A::openVersions> || std::is_same_v<Unchanged, A::openFile> ||
             std::is_same_v<Unchanged, A::openDashboard> || std::is_same_v<Unchanged, A::openSettings> ||
             std::is_same_v<Unchanged, A::revealFolder> || std::is_same_v<Unchanged, A::copyAddress> ||
             std::is_same_v<Unchanged, A::showRequest> || std::is_same_v<Unchanged, A::setPort> ||
             std::is_same_v<Unchanged, A::setHTMLOpenWith> || std::is_same_v<Unchanged, A::quit> ||
             std::is_same_v<Unchanged, A::restartService> || std::is_same_v<Unchanged, A::stopNewApp> ||
             std::is_same_v<Unchanged, A::openRecoveredChanges> || std::is_same_v<Unchanged, A::revealSyncLog> ||
             std::is_same_v<Unchanged, A::revealLog> || std::is_same_v<Unchanged, A::checkForUpdates> ||
             std::is_same_v<Unchanged, A::makeDefaultFileType> || std::is_same_v<Unchanged, A::stopOpeningFiles>)
  void operator()(const Unchanged&) const {}
};

// Every case of HostAction is a folder case or one of the visitor's.
template <class Variant>
struct EveryCaseHandled;
template <class... T>
struct EveryCaseHandled<std::variant<T...>> {
  static constexpr bool value = ((kFolderCase<T> != std::is_invocable_v<Others, const T&>) && ...);
};
static_assert(EveryCaseHandled<A::Case>::value, "a HostAction case has no sample effect, or two");

// Hands action to the visitor above when it is one of its cases; a folder
// case answers false.
struct Dispatch {
  HostSnapshot& s;
  template <class T>
  bool operator()(const T& a) const {
    if constexpr (std::is_invocable_v<Others, const T&>) {
      Others{s}(a);
      return true;
    } else {
      return false;
    }
  }
};

}  // namespace

bool ApplyOtherAction(const hostwire::HostAction& action, HostSnapshot& snapshot) {
  return std::visit(Dispatch{snapshot}, action.value);
}

}  // namespace fernwick::app::preview::steps
