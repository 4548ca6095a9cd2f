// Gathering the facts: the host, requests, running items, grants, linked
// files and events here; the folder and document rows in facts_folders.cc
// and facts_documents.cc.
#include "core/program/effects/facts.h"

#include <algorithm>

#include "core/agents/session_links/store.h"
#include "core/apps/host/host.h"
#include "core/program/agent_host/session_turns.h"
#include "core/program/effects/effect_table.h"
#include "core/program/effects/preference_facts.h"
#include "core/program/installed/app_activity.h"
#include "core/program/installed/app_facts.h"
#include "core/program/move_in/move_facts.h"
#include "core/program/new_app/new_app.h"
#include "core/program/offline_copies/core_offline.h"
#include "core/program/page_commands/wiring.h"
#include "core/program/services/service_runs.h"
#include "core/program/services/services.h"
#include "core/program/sites/tiers.h"
#include "core/program/sync/facts.h"
#include "core/program/trusted/read_access.h"
#include "core/program/trusted/shared_folders.h"
#include "core/program/updating/update_facts.h"
#include "core/served/host/host.h"
#include "core/served/mounts/mounts.h"
#include "core/sync/service_program/runner.h"
#include "core/system/config/config.h"
#include "core/trust/tiers/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"

namespace fernwick::host {

using hoststate::App;
namespace fp = base::filepath;

namespace {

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
