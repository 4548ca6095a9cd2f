#include "core/program/agent_host/session_turns.h"
#include "core/program/offline_copies/core_offline.h"
#include "core/program/effects/facts.h"
#include "core/program/trusted/shared_folders.h"

#include "core/program/page_commands/wiring.h"
#include "lib/base/time_format.h"
#include "core/program/sync/facts.h"
#include "core/program/move_in/move_facts.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/shell/planner/path_memo.h"
#include "core/apps/host/host.h"
#include "core/program/installed/app_activity.h"
#include "core/program/installed/app_facts.h"
#include "core/program/services/service_runs.h"
#include "core/program/services/services.h"
#include "core/program/cli/wire_targets.h"
#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/program/doc_access/history_page.h"
#include "core/program/trusted/read_access.h"
#include "core/program/trusted/relink.h"
#include "core/program/sites/sites.h"
#include "core/served/mounts/mounts.h"
#include "core/program/sites/tiers.h"
#include "core/program/effects/effect_table.h"
#include "core/program/effects/preference_facts.h"
#include "core/program/new_app/new_app.h"
#include "core/served/host/host.h"
#include "core/served/mounts/mounts.h"
#include "core/sync/service_program/runner.h"
#include "core/system/paths/case_fold.h"
#include "core/system/paths/path_rules.h"
#include "core/system/platform/folder_identity.h"
#include "core/pages/session/manager.h"
#include "core/agents/session_links/store.h"
#include "core/trust/tiers/store.h"
#include "core/history/versions/folder.h"
#include "core/program/updating/update_facts.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::host {

using hoststate::App;
namespace fp = base::filepath;

namespace {

// Whether path is folder or lies below it. Clean paths on a volume that
// tells letter cases apart compare as bytes; others go through the path
// rules (cleaning, case folding).
bool Contains(const std::string& folder, const std::string& path) {
  if (!pathrel::HomeCaseInsensitive() && appcore::LooksClean(folder) && appcore::LooksClean(path)) {
    if (!path.starts_with(folder)) return false;
    return path.size() == folder.size() || folder.size() == 1 || path[folder.size()] == '/';
  }
  return pathrel::EqualOrUnder(path, folder);
}

// Either contains the other.
bool Related(const std::string& a, const std::string& b) { return Contains(a, b) || Contains(b, a); }

appcore::FolderFact Row(const std::string& id, const std::string& path) {
  appcore::FolderFact f{.id = id, .name = fp::Base(path), .path = path};
  f.origin.kind = "local";
  f.trusted = true;
  f.on_this_computer = true;
  return f;
}

// Missing when the path is not a folder; identity changed when a recorded
// identity no longer matches the folder there.
void MarkFolderOnDisk(appcore::FolderFact& f, const std::string& recorded, const std::string& home) {
  struct stat st;
  if (::stat(f.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    f.missing = true;
    return;
  }
  if (!recorded.empty() && !platform::MatchDirIdentity(f.path, recorded, home).match) f.identity_changed = true;
}

// Whether AI tools folder records exist: a file (not a folder) whose name
// ends in ".json" in "aitools/folders" of the configuration folder.
bool HasAIToolsFolders(const std::string& config_dir) {
  if (config_dir.empty()) return false;
  const std::string dir = fp::Join(config_dir, "aitools", "folders");
  auto entries = base::ListDir(dir);
  if (!entries) return false;
  for (const base::DirEntry& e : *entries) {
    if (e.name.ends_with(".json") && !e.is_dir && !base::IsDir(fp::Join(dir, e.name))) return true;
  }
  return false;
}

}  // namespace

std::string NearestFolderAbove(const std::string& path, const std::vector<appcore::FolderFact>& rows) {
  // A clean path is only inside clean folders that are a byte prefix of it:
  // the others are passed over without cleaning either path.
  const bool fast = !pathrel::HomeCaseInsensitive() && appcore::LooksClean(path);
  const appcore::FolderFact* best = nullptr;
  for (const appcore::FolderFact& r : rows) {
    if (r.path == path) continue;
    if (fast && !path.starts_with(r.path) && !r.path.ends_with('/') && r.path.find("/.") == std::string::npos &&
        r.path.find("//") == std::string::npos) {
      continue;
    }
    if (!Contains(r.path, path)) continue;
    if (!best || r.path.size() > best->path.size()) best = &r;
  }
  return best ? best->id : "";
}

std::vector<appcore::LinkedFile> LinkedFilesOf(const std::vector<sessionbind::Binding>& bindings) {
  std::vector<appcore::LinkedFile> out;
  out.reserve(bindings.size());
  for (const sessionbind::Binding& b : bindings) {
    std::string label = b.kind == "claude" ? "Claude Code" : b.kind == "agy" ? "Antigravity" : "Agent";
    out.push_back({.id = b.id,
                   .path = b.path,
                   .name = fp::Base(b.path),
                   .kind = b.kind,
                   .program_label = std::move(label),
                   .session_label = b.name,
                   .created_at = b.created_at});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const appcore::LinkedFile& x, const appcore::LinkedFile& y) { return x.created_at > y.created_at; });
  return out;
}

std::vector<appcore::RequestFact> RequestFactsOf(const std::vector<confirm::Pending>& pending) {
  std::vector<appcore::RequestFact> out;
  out.reserve(pending.size());
  for (const confirm::Pending& p : pending) {
    const confirm::Ask& q = p.ask;
    out.push_back({.id = p.id,
                   .kind = q.kind,
                   .revision = p.revision,
                   .attention = p.attention,
                   .document_id = q.identity,
                   .document = q.document,
                   .program = q.program,
                   .folder = q.folder,
                   .path = q.path,
                   .detail = q.detail,
                   .answers = q.answers,
                   .origin = q.origin,
                   .owner = q.owner,
                   .may_ask_for = q.may_ask_for,
                   .addresses = q.addresses,
                   .clipboard_background = q.clipboard_background,
                   .power = q.power,
                   .target = q.target,
                   .loads = q.loads,
                   .code_change = q.code_change,
                   .typed = q.typed,
                   .action = q.action,
                   .fixes = q.fixes,
                   .service = q.service,
                   .service_name = q.service_name,
                   .service_summary = q.service_summary,
                   .service_ops = q.service_ops,
                   .replace_service = q.replace_service,
                   .prefer_file = q.prefer_file,
                   .service_warning = q.service_warning,
                   .ai_read = q.ai_read});
  }
  return out;
}

FactGatherer::FactGatherer(App& a) : a_(a) {
  if (!a.rt->config_dir.empty()) {
    bindings_ = std::make_unique<sessionbind::Store>(fp::Join(a.rt->config_dir, "agent", "bindings.json"));
  }
}

FactGatherer::~FactGatherer() = default;

std::vector<appcore::FolderFact> FactGatherer::Folders(bool count, std::chrono::system_clock::time_point now) {
  config::Config& cfg = *a_.rt->cfg;
  const std::vector<config::TrustedFolder> trusted = cfg.TrustedFolderList();
  const std::vector<config::ServedFolder> served = cfg.ServedFolderList();
  std::vector<client::WireLocalRoot> local;
  if (std::string roots = client::WireLocalRootsPath(); !roots.empty()) local = client::WireLocalRoots(roots);
  auto served_by_local = [&](const std::string& path) {
    for (const client::WireLocalRoot& r : local) {
      if (Related(path, r.path)) return true;
    }
    return false;
  };
  const std::string& home = a_.rt->home;
  std::vector<appcore::FolderFact> rows;
  auto add = [&](appcore::FolderFact f, const std::string& identity) {
    MarkFolderOnDisk(f, identity, home);
    f.served_by_local = served_by_local(f.path);
    rows.push_back(std::move(f));
  };
  // The folders a start is still mounting.
  std::unordered_set<std::string> mounting;
  if (a_.served_made.load(std::memory_order_acquire) && a_.mounts) {
    for (std::string& id : a_.mounts->MountingIDs()) mounting.insert(std::move(id));
  }
  std::unordered_map<std::string, const config::ServedFolder*> served_at;  // the first entry of a path
  for (const config::ServedFolder& s : served) served_at.emplace(s.Path, &s);
  std::set<std::string> covered;
  for (const config::TrustedFolder& tf : trusted) {
    appcore::FolderFact f = Row(tf.ID, tf.Path);
    f.own_address = tf.OwnAddress;
    std::string identity = tf.Identity;
    if (auto it = served_at.find(tf.Path); it != served_at.end()) {
      const config::ServedFolder& s = *it->second;
      f.served = s.Serving;
      f.mounting = mounting.contains(s.ID);
      f.served_name = s.Name;
      covered.insert(s.ID);
      identity = s.Identity;
    }
    add(std::move(f), identity);
  }
  for (const config::ServedFolder& s : served) {
    if (covered.contains(s.ID)) continue;
    appcore::FolderFact f = Row(s.ID, s.Path);
    f.served = s.Serving;
    f.mounting = mounting.contains(s.ID);
    f.served_name = s.Name;
    add(std::move(f), s.Identity);
  }
  // Team folders need a record of kind "team"; without one no row is asked about.
  bool teams = false;
  for (const config::TeamFolder& t : cfg.TeamFolderList()) teams = teams || t.Kind == "team";
  for (appcore::FolderFact& f : rows) {
    if (f.own_address) f.parent_id = NearestFolderAbove(f.path, rows);
    f.team = teams && flows::TeamFolderFor(a_, f.path).has_value();
  }
  if (count) {
    for (appcore::FolderFact& f : rows) {
      if (!f.missing) f.document_count = counts_.Count(f.path, now);
    }
  }
  return rows;
}

std::optional<FactGatherer::Stat> FactGatherer::RegularFile(const std::string& path) {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return std::nullopt;
  return Stat{.size = s.st_size, .mod = static_cast<int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec};
}

int64_t FactGatherer::VersionsKept(const std::string& path, const std::vector<appcore::FolderFact>& folders) {
  return VersionsKeptAt(path, folders, RegularFile(path).value_or(Stat{}));
}

int64_t FactGatherer::VersionsKeptAt(const std::string& path, const std::vector<appcore::FolderFact>& folders,
                                     Stat st) {
  // A document inside a served folder keeps its history there.
  std::string folder_id, doc = path;
  const appcore::FolderFact* served = nullptr;
  for (const appcore::FolderFact& f : folders) {
    if (!f.served || !Contains(f.path, path)) continue;
    if (!served || f.path.size() > served->path.size()) served = &f;
  }
  if (served) {
    if (auto rel = fp::Rel(served->path, path)) {
      folder_id = served->id;
      doc = *rel;
    }
  }
  std::optional<Kept> cached;
  {
    std::lock_guard lk(mu_);
    if (auto it = kept_.find(path); it != kept_.end()) cached = it->second;
  }
  const uint64_t changes = versions::NameChanges();
  const auto now = std::chrono::steady_clock::now();
  if (cached && cached->at == st) {
    // Nothing of this process's single-file versions moved since the head
    // was last confirmed: it has not moved either.
    if (folder_id.empty() && cached->changes == changes && now - cached->confirmed < kHeadFresh) {
      return cached->count;
    }
    // The head of the history tells whether a version came without the file changing.
    auto head = flows::ReadHistoryPage(a_, folder_id, doc, "", 1);
    if (head && (head->empty() || head->front().id == cached->newest)) {
      std::lock_guard lk(mu_);
      if (auto it = kept_.find(path); it != kept_.end() && it->second.at == st) {
        it->second.changes = changes;
        it->second.confirmed = now;
      }
      return cached->count;
    }
  }
  Kept fresh{.count = 0, .at = st, .changes = changes, .confirmed = now};
  if (auto counted = flows::CountHistoryNewest(a_, folder_id, doc)) {
    fresh.count = counted->count;
    fresh.newest = counted->newest;
  } else {
    a_.Logf("Could not read how many versions {} has kept: {}", path, counted.error().message());
    if (cached) return cached->count;
  }
  std::lock_guard lk(mu_);
  if (kept_.size() >= kMaxVersionCounts && !kept_.contains(path)) kept_.erase(kept_.begin());
  kept_[path] = fresh;
  return fresh.count;
}

std::vector<appcore::DocumentFact> FactGatherer::Documents(const std::vector<appcore::FolderFact>& folders) {
  // The documents open now and their addresses, first address first.
  std::vector<std::pair<std::string, std::string>> open;
  std::map<std::string, std::string> address;
  {
    std::lock_guard lk(a_.mu);
    for (const auto& site : a_.sites) {
      if (!site || site->Closed() || !site->sessions) continue;
      for (const server::session::RegistrationInfo& reg : site->sessions->Registrations()) {
        auto file = site->sessions->LookupByPath(reg.path);
        if (!file) continue;
        const std::string path = file->Path();
        if (address.contains(path)) continue;
        address[path] = site->URL(file->Rel());
        open.emplace_back(path, address[path]);
      }
    }
  }
  std::vector<recents::Entry> recents;
  std::set<std::string> forgotten;
  if (a_.rt->core) {
    recents = a_.rt->core->RecentEntries();
    forgotten = a_.rt->core->ForgottenPaths();
  }
  std::vector<appcore::DocumentFact> out;
  std::set<std::string> listed;
  auto add = [&](const std::string& id, const std::string& path, std::optional<appcore::Time> opened_at) {
    if (forgotten.contains(path) || !listed.insert(path).second) return;
    appcore::DocumentFact d{.id = id, .name = fp::Base(path), .path = path};
    d.folder_id = NearestFolderAbove(path, folders);
    d.opened_at = opened_at;
    if (auto it = address.find(path); it != address.end()) {
      d.url = it->second;
      d.open_now = true;
    }
    const std::optional<Stat> at = RegularFile(path);
    d.file_missing = !at;
    d.versions_kept = VersionsKeptAt(path, folders, at.value_or(Stat{}));
    out.push_back(std::move(d));
  };
  for (const recents::Entry& e : recents) add(e.id, e.path, e.opened_at);
  for (const auto& [path, url] : open) add(corestate::DocumentID(path), path, std::nullopt);
  return out;
}

std::vector<appcore::LinkedFile> FactGatherer::LinkedFiles() {
  if (!bindings_) return {};
  return LinkedFilesOf(bindings_->List());
}

std::vector<appcore::Program> FactGatherer::Programs() {
  config::Config& cfg = *a_.rt->cfg;
  std::vector<std::string> docs;
  for (const auto& d : cfg.AIEditDocumentList()) docs.push_back(d.Document);
  if (docs.empty()) return {};
  std::sort(docs.begin(), docs.end());
  return {appcore::Program{.id = "ai-edit",
                           .name = "ai-edit",
                           .allowed_documents = std::move(docs),
                           .builtin = true,
                           .on = cfg.AIEditEnabled()}};
}

std::vector<appcore::EventFact> FactGatherer::ProtectionOff() {
  std::vector<appcore::EventFact> out;
  if (!a_.served_made.load(std::memory_order_acquire) || !a_.mounts || !a_.served_host) return out;
  config::Config& cfg = *a_.rt->cfg;
  for (const servedmount::MountedFolder& m : a_.mounts->List()) {
    const std::vector<std::string> refused = a_.served_host->RefusedChains(m.id);
    if (refused.empty()) continue;
    auto entry = cfg.ServedFolderByID(m.id);
    appcore::EventFact e;
    e.id = "protection-" + m.id;
    e.kind = "protectionOff";
    e.subject_id = m.id;
    e.name = entry ? entry->Name : fp::Base(m.path);
    // The first path in the way, as the person finds it in the folder.
    auto rel = fp::Rel(m.path, refused.front());
    e.detail = rel && !rel->starts_with("..") ? *rel : refused.front();
    out.push_back(std::move(e));
  }
  return out;
}

void FactGatherer::Gather(appcore::Facts& f) {
  config::Config& cfg = *a_.rt->cfg;
  f.host.os = "linux";
  f.host.service = a_.served_made.load(std::memory_order_acquire) && a_.service ? a_.service->State() : "off";
  f.host.stopped = false;
  f.host.implemented = Implemented(EffectTable(), ModeOf(a_));
  f.host.apps_available = a_.apps != nullptr;
  if (a_.apps) f.notice = a_.apps->Notice();
  if (a_.questions) f.requests = RequestFactsOf(a_.questions->Pending());
  // Running now: the apps' runs, the page commands' runs and the agents'
  // edit turns, sorted together by start, in that order among equal times.
  std::vector<std::pair<std::chrono::system_clock::time_point, appcore::RunningItem>> running;
  if (a_.apps) {
    svchost::SyncServiceRuns(a_);
    for (const appshost::Run& r : a_.apps->runs().Now()) running.emplace_back(r.started, installed::RunningItemOf(r));
  }
  if (a_.services) {
    for (const svcgrants::Row& g : a_.services->Grants().List())
      f.service_grants.push_back({g.id, g.service_id, g.service_name, g.caller_origin, g.caller_label, g.answer, g.at});
  }
  if (a_.page_call) {
    pagecmd::Scripts* pages = pagecmd::PageCommands(a_);
    for (const pagegrants::Row& r : pages->Grants())
      f.page_grants.push_back({r.id, r.name, r.path, r.answer, r.owner, r.typed, r.at});
    for (const pagecmd::RunningItem& r : pages->RunningNow())
      running.emplace_back(r.started, appcore::RunningItem{.id = r.id, .app_id = r.app_id, .app_name = r.app_name,
                                                          .kind = r.kind, .label = r.label,
                                                          .started = base::FormatRFC3339Nano(r.started),
                                                          .stop_notice = r.stop_notice});
  }
  for (const agentturns::RunningTurn& t : flows::RunningAgentTurns(a_))
    running.emplace_back(t.started,
                         appcore::RunningItem{.id = t.turn_id, .app_id = "agent-turn",
                                              .app_name = base::filepath::Base(t.file), .kind = "agent-turn",
                                              .engine = t.kind, .label = "Editing in " + t.target_label,
                                              .started = base::FormatRFC3339Nano(t.started)});
  std::stable_sort(running.begin(), running.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [at, item] : running) f.running_now.push_back(std::move(item));
  f.folders = Folders(true, f.now);
  f.documents = Documents(f.folders);
  f.programs = Programs();
  f.events = ProtectionOff();
  hostsync::GatherSyncFacts(a_, f);
  f.move = hostmove::MoveFacts(a_);
  for (appcore::FolderFact& folder : f.folders) flows::SharedFacts(a_, folder);
  f.read_access = flows::ReadAccessFacts(a_);
  f.update.automatic = !cfg.SelfUpdateOff();
  UpdateFacts(a_, f.update);
  f.preferences = PreferenceFacts(a_);
  f.linked_files = LinkedFiles();
  f.installed_apps = installed::InstalledAppFacts(a_);
  {
    const mirror::OfflineFacts o = mirror::Facts(a_);
    f.offline = {o.available, o.bytes, o.files};
  }
  f.file_types = {};
  f.recovered_changes = a_.recovered.load();
  f.new_app = newapp::NewAppFacts(a_);
  if (a_.tiers) {
    if (const tier::Store* store = a_.tiers->Store()) f.denied_documents = store->DeniedDocuments();
  }
  const bool dismissed = cfg.ProgramsRetiredNoticeDismissed();
  f.programs_retired_notice = !dismissed && (!cfg.HelperProgramList().empty() ||
                                              HasAIToolsFolders(a_.rt->config_dir) || cfg.RetiredProgramUsed());
}

}  // namespace fernwick::host
