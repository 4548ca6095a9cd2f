#include "app/hostwire/snapshot_adapter.h"

#include <utility>

#include "app/hostwire/display_text.h"
#include "app/model/raw_values.h"

namespace fernwick::app::hostwire::HostSnapshotAdapter {
namespace {

using namespace model;
using namespace records;

// Every element of an optional list through f; nothing when absent.
template <class Out, class In, class F>
std::vector<Out> Each(const std::optional<std::vector<In>>& list, F f) {
  std::vector<Out> out;
  if (!list) return out;
  out.reserve(list->size());
  for (const In& e : *list) out.push_back(f(e));
  return out;
}

struct Adapter {
  base::SysTime now;
  const TimeZone& zone;

  std::string Time(const std::optional<base::SysTime>& t) const { return FormatTime(t, now, zone); }

  RecentDocument Document(const WireDocument& d) const {
    return RecentDocument{.id = d.id,
                          .name = d.name,
                          .place = d.place,
                          .fileMissing = d.fileMissing,
                          .versionsKept = d.versionsKept,
                          .openNow = d.openNow,
                          .opened = Time(d.openedAt),
                          .url = d.url,
                          .folderID = d.folderID,
                          .openedAt = d.openedAt};
  }

  std::optional<Folder> FolderOf(const WireFolder& w) const {
    FolderOrigin origin;
    if (w.origin.kind == "local") {
      origin = FolderOrigin::local();
    } else if (w.origin.kind == "account") {
      origin = FolderOrigin::account(w.origin.username.value_or(""));
    } else if (w.origin.kind == "team") {
      origin = FolderOrigin::team(w.origin.team.value_or(""));
    } else {
      return std::nullopt;
    }
    auto reason = [](const std::optional<WireReason>& r) -> std::optional<HostReason> {
      if (!r) return std::nullopt;
      return HostReason{r->code, r->text};
    };
    Folder f;
    f.id = w.id;
    f.name = w.name;
    f.path = w.displayPath;
    f.origin = std::move(origin);
    f.parentID = w.parentID;
    f.served = w.served;
    f.synced = w.synced;
    f.address = w.address;
    f.documentCount = w.documentCount;
    f.status = w.displayPath;
    f.onThisMac = w.state != "not-on-this-computer";
    f.missingOnDisk = w.state == "missing";
    f.versionsSize = w.storageBytes < 1 ? "" : ByteCountText(w.storageBytes);
    f.lastSync = Time(w.sync.lastFinishedAt);
    f.historySummary = "";
    f.becameViewer = w.state == "viewer";
    f.fullPath = w.path;
    f.url = w.url;
    f.state = w.state;
    f.can = FolderCan{w.can.serve, w.can.stopServing, w.can.sync, w.can.stopSyncing, w.can.stopTrusting,
                      w.can.merge, w.can.openWorkspace};
    f.why = FolderWhy{reason(w.why.serve), reason(w.why.sync), reason(w.why.stopTrusting), reason(w.why.merge)};
    f.storageBytes = w.storageBytes;
    f.syncState = w.sync.state;
    f.download = w.sync.download;
    f.setUpFailed = w.sync.setUpFailed;
    if (w.shared) f.shared = FolderShared{w.shared->service, w.shared->on};
    return f;
  }

  static Program ProgramOf(const WireProgram& p) {
    return Program{.id = p.id,
                   .name = p.name,
                   .path = p.path,
                   .fileMissing = p.fileMissing,
                   .allowedDocuments = p.allowedDocuments,
                   .allTrustedFolders = p.allTrustedFolders,
                   .removedDocuments = p.removedDocuments,
                   .isBuiltin = p.builtin.value_or(false),
                   .isOn = p.on.value_or(false)};
  }

  static std::optional<ProgramRequest> Request(const WireRequest& r) {
    std::optional<ProgramRequest::Kind> kind = FromRaw<ProgramRequest::Kind>(r.kind);
    if (!kind) return std::nullopt;
    ProgramRequest out;
    out.id = r.id;
    out.kind = *kind;
    out.document = r.document;
    out.program = r.program;
    out.folder = r.folder;
    out.path = r.path;
    out.detail = r.detail;
    out.revision = r.revision;
    out.answers = r.answers;
    out.documentID = r.documentID;
    out.origin = r.origin;
    out.owner = r.owner;
    out.mayAskFor = r.mayAskFor;
    out.addresses = r.addresses;
    out.clipboardBackground = r.clipboardBackground;
    out.power = r.power;
    out.target = r.target;
    out.loads = r.loads;
    out.codeChange = r.codeChange;
    out.typed = r.typed;
    out.action = r.action;
    out.fixes = r.fixes;
    out.attention = r.attention;
    out.service = r.service;
    out.serviceName = r.serviceName;
    out.serviceSummary = r.serviceSummary;
    out.serviceOps = r.serviceOps;
    out.replaceService = r.replaceService;
    out.preferFile = r.preferFile;
    out.serviceWarning = r.serviceWarning;
    out.aiRead = r.aiRead;
    return out;
  }

  static std::optional<WaitingItem> Waiting(const WireWaitingItem& w) {
    std::optional<WaitingItem::Kind> kind = FromRaw<WaitingItem::Kind>(w.kind);
    if (!kind) return std::nullopt;
    return WaitingItem{.id = w.id,
                       .kind = *kind,
                       .title = w.title,
                       .detail = w.detail,
                       .subjectID = w.subjectID,
                       .seen = w.seen,
                       .hostPane = FromRaw<SettingsPane>(w.pane),
                       .hostEarnsDot = w.earnsDot};
  }

  SyncState Sync(const WireSyncState& s) const {
    return SyncState{.connected = s.connected,
                     .username = s.username,
                     .keySuffix = s.keySuffix,
                     .syncingFiles = s.syncingFiles,
                     .paused = s.paused,
                     .viewOnlyTeams = s.viewOnlyTeams,
                     .lastFinished = Time(s.lastFinishedAt),
                     .fullName = s.fullName,
                     .offlineChanges = s.offlineChanges,
                     .keyInFile = s.keyStore == "file",
                     .everOn = s.everOn.value_or(false)};
  }

  UpdateState Update(const WireUpdateState& u) const {
    return UpdateState{.current = u.current,
                       .ready = u.ready,
                       .checked = Time(u.checkedAt),
                       .automatic = u.automatic,
                       .finishing = u.finishing,
                       .checking = u.checking.value_or(false),
                       // The core writes "" while nothing downloads.
                       .downloading = u.downloading && !u.downloading->empty() ? u.downloading : std::nullopt,
                       .lastCheck = u.lastCheck ? std::optional<model::UpdateCheck>(
                                                      model::UpdateCheck{u.lastCheck->at, u.lastCheck->result})
                                                : std::nullopt};
  }

  static AIEditTool Tool(const WireAIEditTool& t) {
    return AIEditTool{.id = t.id,
                      .custom = t.custom.value_or(false),
                      .found = t.found.value_or(false),
                      .model = t.model.value_or(""),
                      .defaultModel = t.defaultModel.value_or(""),
                      .models = t.models.value_or(std::vector<std::string>{}),
                      .effort = t.effort.value_or(""),
                      .defaultEffort = t.defaultEffort.value_or(""),
                      .efforts = t.efforts.value_or(std::vector<std::string>{}),
                      .modelEfforts = t.modelEfforts,
                      .command = t.command.value_or("")};
  }

  static PreferenceState Preferences(const WirePreferences& p) {
    return PreferenceState{.openAtLogin = p.openAtLogin,
                           .aiEditing = p.aiEditing,
                           .appearance = FromRaw<Appearance>(p.appearance).value_or(Appearance::system),
                           .yourName = p.yourName,
                           .useName = p.useName,
                           .openAtLoginChosen = p.openAtLoginChosen,
                           .aiEditTool = p.aiEditTool.value_or(""),
                           .aiEditTools = Each<AIEditTool>(p.aiEditTools, Tool),
                           .pageApps = p.pageApps.value_or(true),
                           .offlineCopies = p.offlineCopies.value_or(true),
                           .offlinePolicy = offlinePolicy(p.offlinePolicy),
                           .agentSessions = p.agentSessions.value_or(true),
                           .aiReadApps = p.aiReadApps.value_or(false),
                           .dangerApps = p.dangerApps.value_or(false)};
  }

  static AppActivity Activity(const WireAppActivity& a) {
    AppActivity out;
    out.at = a.at;
    out.kind = a.kind;
    out.power = a.power;
    out.root = a.root;
    out.reads = a.reads;
    out.writes = a.writes;
    out.trashed = a.trashed;
    out.files = a.files;
    out.engine = a.engine;
    out.end = a.end;
    out.typed = a.typed;
    out.follow = a.follow;
    out.run = a.run;
    out.phase = a.phase;
    out.argv = a.argv;
    out.exit = a.exit;
    out.ms = a.ms;
    return out;
  }

  static InstalledApp App(const WireInstalledApp& a) {
    std::optional<std::vector<AllowedPower>> allowed;
    if (a.allowed) {
      allowed = Each<AllowedPower>(a.allowed, [](const WireAllowedPower& p) { return AllowedPower{p.power, p.scope}; });
    }
    InstalledApp out;
    out.id = a.id;
    out.name = a.name;
    out.path = a.path;
    out.missing = a.missing;
    out.origin = a.origin;
    out.launcher = a.launcher;
    out.kept =
        Each<KeptRoot>(a.kept, [](const WireKeptRoot& k) { return KeptRoot{k.root, k.name, k.path, k.kind}; });
    out.never = a.never.value_or(std::vector<std::string>{});
    out.activity = Each<AppActivity>(a.activity, Activity);
    out.fullAccess = a.fullAccess;
    out.fullAccessTyped = a.fullAccessTyped;
    out.follows = a.follows;
    out.claimable = a.claimable;
    out.owner = a.owner;
    out.codeState = a.codeState;
    out.clipboardReads = a.clipboardReads;
    out.allowed = std::move(allowed);
    out.windowless = a.windowless;
    out.serviceName = a.serviceName;
    out.serviceStatus = a.serviceStatus;
    out.serviceSummary = a.serviceSummary;
    out.serviceOps = a.serviceOps;
    out.serviceKeepRunning = a.serviceKeepRunning;
    out.serviceError = a.serviceError;
    if (a.shared) out.shared = FolderShared{a.shared->service, a.shared->on};
    return out;
  }
};

}  // namespace

OfflinePolicy offlinePolicy(const std::optional<WireOfflinePolicy>& from) {
  if (!from) return OfflinePolicy::defaultPolicy();
  const WireOfflinePolicy& w = *from;
  bool empty = w.mode.empty() && w.space.empty() && w.limitMB == 0 && !w.limited && !w.images && !w.video && !w.audio;
  if (empty) return OfflinePolicy::defaultPolicy();
  return OfflinePolicy{.mode = FromRaw<OfflineMode>(w.mode).value_or(OfflineMode::default_),
                       .space = FromRaw<OfflineSpace>(w.space).value_or(OfflineSpace::mb500),
                       .limited = w.limited,
                       .images = w.images,
                       .video = w.video,
                       .audio = w.audio,
                       .limitMB = w.limitMB >= 1 ? w.limitMB : 0};
}

HostSnapshot snapshot(const WireSnapshot& from, base::SysTime now, const TimeZone& calendar) {
  const Adapter a{now, calendar};
  HostSnapshot s;
  s.documents.reserve(from.documents.size());
  for (const WireDocument& d : from.documents) s.documents.push_back(a.Document(d));
  for (const WireFolder& f : from.folders) {
    if (auto folder = a.FolderOf(f)) s.folders.push_back(std::move(*folder));
  }
  s.programs.reserve(from.programs.size());
  for (const WireProgram& p : from.programs) s.programs.push_back(Adapter::ProgramOf(p));
  for (const WireRequest& r : from.requests) {
    if (auto request = Adapter::Request(r)) s.requests.push_back(std::move(*request));
  }
  for (const WireWaitingItem& w : from.waiting) {
    if (auto item = Adapter::Waiting(w)) s.waiting.push_back(std::move(*item));
  }
  s.sync = a.Sync(from.sync);
  s.update = a.Update(from.update);
  s.preferences = Adapter::Preferences(from.preferences);
  s.localMoveOffer = from.move && from.move->state == "offered";
  s.hostStopped = from.host.stopped;
  s.rev = from.rev;
  s.epoch = from.epoch;
  s.host = HostInfo{.version = from.host.version,
                    .os = from.host.os,
                    .port = from.host.port,
                    .dashboardURL = from.host.dashboardURL,
                    .service = from.host.service,
                    .can = from.host.can,
                    .appsAvailable = from.host.appsAvailable.value_or(false)};
  s.hostCounts = WaitCounts{from.counts.total, from.counts.byPane, from.counts.dot};
  if (from.move) {
    for (const WireMoveFolder& m : from.move->folders) {
      s.moveFolders.push_back(MoveFolderInfo{.id = m.id,
                                             .name = m.name,
                                             .port = m.port,
                                             .address = m.address,
                                             .synced = m.synced.value_or(false),
                                             .skip = m.skip.value_or("")});
    }
    s.moveBlockers = MoveBlockers{from.move->localRunning.value_or(false), from.move->needsKey.value_or(false)};
  }
  s.isSample = false;
  s.recoveredChanges = from.recoveredChanges.value_or(0);
  s.readAccess = Each<ReadAccess>(from.readAccess, [](const WireReadAccess& r) {
    return ReadAccess{r.id, r.place, r.pages};
  });
  s.deniedDocuments = from.deniedDocuments.value_or(std::vector<std::string>{});
  s.installedApps = Each<InstalledApp>(from.installedApps, Adapter::App);
  s.runningNow = Each<RunningItem>(from.runningNow, [](const WireRunningItem& r) {
    return RunningItem{.id = r.id,
                       .appID = r.appID,
                       .appName = r.appName,
                       .kind = r.kind,
                       .engine = r.engine.value_or(""),
                       .started = r.started,
                       .label = r.label,
                       .stopNotice = r.stopNotice};
  });
  s.pageGrants = Each<PageGrant>(from.pageGrants, [](const WirePageGrant& g) {
    return PageGrant{g.id, g.name, g.path, g.answer};
  });
  s.serviceGrants = Each<ServiceGrant>(from.serviceGrants, [](const WireServiceGrant& g) {
    return ServiceGrant{g.id, g.serviceID, g.serviceName, g.callerOrigin, g.callerLabel, g.answer, g.at};
  });
  if (from.newApp) s.newApp = NewAppRun{from.newApp->sentence, from.newApp->started};
  s.notice = from.notice;
  if (from.offline) s.offline = OfflineState{from.offline->available, from.offline->bytes, from.offline->files};
  s.programsRetiredNotice = from.programsRetiredNotice.value_or(false);
  s.linkedFiles = Each<LinkedFile>(from.linkedFiles, [](const WireLinkedFile& l) {
    return LinkedFile{l.id, l.path, l.name, l.kind, l.programLabel, l.sessionLabel, l.createdAt};
  });
  return s;
}

HostSnapshot snapshot(const WireSnapshot& from, base::SysTime now) { return snapshot(from, now, TimeZone::Local()); }

}  // namespace fernwick::app::hostwire::HostSnapshotAdapter
