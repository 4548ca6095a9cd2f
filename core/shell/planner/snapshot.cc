#include "core/shell/planner/snapshot.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/shell/planner/classes.h"
#include "core/shell/planner/tables.h"

namespace fernwick::appcore {
namespace {

// The panes counted even at 0.
constexpr std::string_view kAppPanes[] = {"folders", "apps", "ai", "sync", "advanced"};
constexpr std::string_view kProgramPanes[] = {"folders", "programs", "sync", "advanced"};

HostState Host(const Facts& f) {
  HostState h;
  h.version = f.host.version;
  h.os = f.host.os;
  h.port = f.host.port;
  h.dashboard_url = fmt::format("http://{}:{}/", kDashboardHost, f.host.port);
  h.service = f.host.service;
  h.stopped = f.host.stopped;
  h.apps_available = f.host.apps_available;
  h.apps_need = f.host.apps_need;
  std::span<const std::string_view> types = ActionTypes();
  h.can.assign(types.size(), false);
  for (const std::string& t : f.host.implemented) {
    auto it = std::lower_bound(types.begin(), types.end(), std::string_view(t));
    if (it != types.end() && *it == t) h.can[it - types.begin()] = true;
  }
  return h;
}

SnapshotDocument Document(const Facts& f, const DocumentFact& d) {
  SnapshotDocument o;
  o.id = d.id;
  o.name = d.name;
  // The folder that holds the file: the path without its last element.
  std::string_view path = d.path;
  size_t slash = path.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash ? slash : 1);
  o.place = HomeRelative(f.home, dir);
  if (!d.folder_id.empty()) {
    for (const FolderFact& folder : f.folders) {
      if (folder.id != d.folder_id) continue;
      if (folder.origin.kind != "local") o.place = folder.name;
      break;
    }
  }
  o.folder_id = d.folder_id;
  o.url = d.url;
  o.open_now = d.open_now;
  o.opened_at = d.opened_at;
  o.file_missing = d.file_missing;
  o.versions_kept = d.versions_kept;
  o.app_id = d.app_id;
  return o;
}

SnapshotFolder Folder(const Facts& f, const FolderFact& x, PathMemo& memo) {
  SnapshotFolder o;
  o.id = x.id;
  o.name = x.name;
  o.path = x.path;
  o.display_path = HomeRelative(f.home, x.path);
  o.origin = x.origin;
  o.parent_id = x.parent_id;
  o.trusted = x.trusted;
  o.served = x.served;
  o.mounting = x.served && x.mounting;
  o.synced = x.synced;
  if (x.served && !x.served_name.empty()) {
    o.address = fmt::format("{}.{}:{}", x.served_name, kDashboardHost, f.host.port);
    o.url = "http://" + o.address + "/";
  }
  o.state = FolderState(x);
  o.document_count = x.document_count;
  o.storage_bytes = x.storage_bytes;
  o.sync = x.sync;
  if (o.sync.state.empty()) o.sync.state = "off";
  o.rules = FolderRules(o.state, f, x, &memo);
  o.rules.stop_trusting_why.reset();
  if (!x.shared_service.empty()) o.shared = FolderShared{x.shared_service, x.shared_on};
  return o;
}

SnapshotRequest Request(const RequestFact& r) {
  SnapshotRequest o{.fact = r};
  if (!r.answers.empty()) {
    o.answers = r.answers;
  } else if (auto offered = OfferedAnswers(r.kind); !offered.empty()) {
    o.answers.emplace(offered.begin(), offered.end());
  }
  o.fact.answers.clear();
  return o;
}

Counts Count(const Facts& f, const std::vector<WaitingItem>& items) {
  Counts c;
  auto panes = f.host.apps_available ? std::span<const std::string_view>(kAppPanes)
                                     : std::span<const std::string_view>(kProgramPanes);
  for (std::string_view p : panes) c.by_pane.emplace_back(std::string(p), 0);
  for (const WaitingItem& item : items) {
    if (item.earns_dot && !item.seen) c.dot = true;
    if (!KindOfWaiting(item.kind).counted) continue;
    auto it = std::find_if(c.by_pane.begin(), c.by_pane.end(), [&](const auto& p) { return p.first == item.pane; });
    if (it == c.by_pane.end()) {
      c.by_pane.emplace_back(item.pane, 1);
    } else {
      ++it->second;
    }
    ++c.total;
  }
  std::sort(c.by_pane.begin(), c.by_pane.end());
  return c;
}

}  // namespace

Snapshot::Snapshot() = default;
Snapshot::Snapshot(const Snapshot&) = default;
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(const Snapshot&) = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;
Snapshot::~Snapshot() = default;

Snapshot Build(const Facts& f) {
  Snapshot s;
  s.waiting = Waiting(f);
  s.rev = f.rev;
  s.epoch = f.epoch;
  s.host = Host(f);
  s.documents.reserve(f.documents.size());
  for (const DocumentFact& d : f.documents) s.documents.push_back(Document(f, d));
  s.folders.reserve(f.folders.size());
  PathMemo memo;  // what this build learns of paths on disk
  for (const FolderFact& x : f.folders) s.folders.push_back(Folder(f, x, memo));
  s.programs = f.programs;
  s.read_access = f.read_access;
  for (ReadAccess& r : s.read_access) r.place = HomeRelative(f.home, r.folder);
  s.requests.reserve(f.requests.size());
  for (const RequestFact& r : f.requests) s.requests.push_back(Request(r));
  s.counts = Count(f, s.waiting);
  s.sync = f.sync;
  s.sync.key_stopped = false;
  s.update = f.update;
  s.preferences = f.preferences;
  s.move = f.move;
  s.recovered_changes = f.recovered_changes;
  s.file_types = f.file_types;
  s.offline = f.offline;
  s.denied_documents = f.denied_documents;
  std::sort(s.denied_documents.begin(), s.denied_documents.end());
  s.programs_retired_notice = f.programs_retired_notice;
  s.installed_apps = f.installed_apps;
  s.running_now = f.running_now;
  s.linked_files = f.linked_files;
  s.page_grants = f.page_grants;
  s.service_grants = f.service_grants;
  s.new_app = f.new_app;
  s.notice = f.notice;
  return s;
}

}  // namespace fernwick::appcore
