#include "core/program/installed/app_facts.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "core/apps/declaration/spec_json.h"
#include "core/apps/host/host.h"
#include "core/apps/launchers/desktop_entry.h"
#include "core/apps/store/activity.h"
#include "core/apps/store/grants.h"
#include "core/apps/store/store.h"
#include "core/program/installed/sweep_apps.h"
#include "core/program/services/service_runs.h"
#include "core/program/installed/trashed_apps.h"
#include "core/program/sites/owner.h"
#include "core/program/trusted/shared_folders.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Grant;
using pageapps::Record;

namespace fp = base::filepath;

namespace {

// The powers the shells list as allowed: the AI and the small ones.
bool ListedPower(const std::string& p) {
  static const std::set<std::string, std::less<>> kListed = {
      "ai", "notifications", "clipboard", "clipboard-read", "shortcuts", "menu-bar", "always-on-top"};
  return kListed.contains(p);
}

appcore::AppActivity ActivityFact(const pageapps::Activity& e) {
  return {.at = e.at.set ? base::FormatRFC3339(e.at.at) : base::FormatRFC3339(base::SysTime{}),
          .kind = e.kind,
          .power = e.power,
          .root = e.root,
          .reads = e.reads,
          .writes = e.writes,
          .trashed = e.trashed,
          .files = e.files,
          .engine = e.engine,
          .end = e.end,
          .typed = e.typed,
          .follow = e.follow,
          .run = e.run,
          .phase = e.phase,
          .argv = e.argv,
          .exit = e.exit,
          .ms = e.ms};
}

// The activity facts last made of each app's logs, made again only when a
// log changed (the logs are held weakly: a log the reader's cache let go
// counts as changed). At most this many apps are kept; the table starts
// over when full.
constexpr size_t kMaxMadeActivity = 4096;

class MadeActivity {
 public:
  std::vector<appcore::AppActivity> Of(const std::string& id, const pageapps::ActivityView& view) {
    {
      std::lock_guard lk(mu_);
      auto it = made_.find(id);
      if (it != made_.end() && Same(it->second.logs, view.logs)) return it->second.facts;
    }
    Made m;
    for (size_t i = 0; i < view.logs.size(); ++i) m.logs[i] = view.logs[i];
    const std::vector<const pageapps::Activity*> recent = view.Recent(kFactsActivity);
    m.facts.reserve(recent.size());
    for (const pageapps::Activity* e : recent) m.facts.push_back(ActivityFact(*e));
    std::lock_guard lk(mu_);
    if (made_.size() >= kMaxMadeActivity && !made_.contains(id)) made_.clear();
    return made_.insert_or_assign(id, std::move(m)).first->second.facts;
  }

 private:
  using Held = std::array<std::weak_ptr<const pageapps::DecodedLog>, 2>;
  struct Made {
    Held logs;
    std::vector<appcore::AppActivity> facts;
  };
  static bool Same(const Held& held, const std::array<std::shared_ptr<const pageapps::DecodedLog>, 2>& now) {
    for (size_t i = 0; i < now.size(); ++i) {
      if (!now[i]) {
        if (!held[i].owner_before(std::weak_ptr<const pageapps::DecodedLog>{}) &&
            !std::weak_ptr<const pageapps::DecodedLog>{}.owner_before(held[i]))
          continue;  // missing then and now
        return false;
      }
      if (held[i].expired() || held[i].owner_before(now[i]) || now[i].owner_before(held[i])) return false;
    }
    return true;
  }
  std::mutex mu_;
  std::map<std::string, Made, std::less<>> made_;
};

MadeActivity& TheMadeActivity() {
  static MadeActivity* made = new MadeActivity();  // kept until exit: snapshots may be built during shutdown
  return *made;
}

// "accepted" unless pending code waits and the app does not count as the
// person's own in an unshared folder.
std::string CodeStateOf(App& a, const Record& r) {
  if (r.code.pending.empty()) return "accepted";
  config::Config& cfg = *a.rt->cfg;
  const bool yours = cfg.DangerAppsOn() || r.owner == "yours";
  const bool shared = cfg.SharedOn(r.document_path, [](const std::string& p) { return platform::DirIdentity(p); });
  return yours && !shared ? "accepted" : "pending";
}

void ServiceFacts(App& a, const Record& r, appcore::InstalledApp& f) {
  std::tie(f.service_status, f.service_error) = svchost::ServiceRunnerState(a, r.id);
  if (!r.provides) return;
  pageapps::ServiceSpec spec;
  if (!pageapps::FromJson(*r.provides, &spec, json::DecodeOptions{})) return;
  f.service_summary = spec.summary;
  for (const auto& [key, op] : spec.ops) f.service_ops.push_back(op.label);  // keys in byte order
  f.service_keep_running = spec.keep_running;
}

// Whether path may lie in a served folder: the same path or one under it,
// in any letter case (the lookup itself resolves links and cases).
bool InAServedFolder(const std::vector<config::ServedFolder>& served, const std::string& path) {
  for (const config::ServedFolder& s : served) {
    if (s.Path.empty()) continue;
    if (base::EqualFold(path.substr(0, std::min(path.size(), s.Path.size())), s.Path)) return true;
  }
  return false;
}

}  // namespace

KeptAndNever KeptAndNeverOf(const std::vector<Grant>& rows) {
  KeptAndNever out;
  std::set<std::string> never, kept;
  for (const Grant& g : rows) {
    if (g.answer == pageapps::kNever) {
      never.insert(g.power == "ai" && g.scope == "hourly" ? "ai-hourly" : g.power);
    } else if (g.answer == pageapps::kAllow && g.power == "files" && g.root && kept.insert(g.scope).second) {
      out.kept.push_back({.root = g.scope, .name = fp::Base(g.root->path), .path = g.root->path, .kind = g.root->kind});
    }
  }
  out.never.assign(never.begin(), never.end());  // byte order
  return out;
}

std::vector<appcore::InstalledApp> InstalledAppFacts(App& a) {
  std::vector<appcore::InstalledApp> out;
  if (!a.apps || !a.apps->stores().apps) return out;
  const pageapps::Store& store = *a.apps->stores().apps;
  const pageapps::Grants* grants = a.apps->stores().grants.get();
  const std::string& base = a.rt->config_dir;
  const std::map<std::string, std::vector<Grant>> all_rows =
      grants ? grants->RowsByApp() : std::map<std::string, std::vector<Grant>>{};
  bool sweep = false;
  std::map<std::string, std::optional<appcore::FolderShared>> shared_of;  // by folder
  const std::vector<config::ServedFolder> served = a.rt->cfg->ServedFolderList();
  for (const Record& r : store.List()) {
    if (!r.windowless && !pageapps::KnownLauncherOf(r.launcher_path, r.id)) {
      sweep = true;  // hidden until the sweep heals its entry or forgets it
      continue;
    }
    appcore::InstalledApp f;
    f.id = r.id;
    f.name = r.name;
    f.path = r.document_path;
    f.missing = !base::IsRegular(r.document_path);
    f.origin = r.owner == "yours" ? "mine" : "unknown";
    if (auto owner = InAServedFolder(served, r.document_path) ? flows::ResolveDocument(a, r.document_path)
                                                               : base::Result<flows::Owner>(flows::Owner{});
        owner && owner->kind == flows::kOwnerServed) {
      f.folder = owner->folder_id;
      f.rel = owner->relative_path;
    }
    f.launcher = r.launcher_path;
    static const std::vector<Grant> kNone;
    auto found = all_rows.find(r.id);
    const std::vector<Grant>& rows = found == all_rows.end() ? kNone : found->second;
    KeptAndNever kn = KeptAndNeverOf(rows);
    f.kept = std::move(kn.kept);
    f.never = std::move(kn.never);
    const pageapps::ActivityView logged = pageapps::ViewActivity(base, r.id);
    f.activity = TheMadeActivity().Of(r.id, logged);
    std::set<std::pair<std::string, std::string>> listed;
    for (const Grant& g : rows) {
      if (g.answer != pageapps::kAllow) continue;
      if (g.power == "full-access") {
        f.full_access = "allowed";
        f.full_access_typed = f.full_access_typed || g.typed;
      }
      if (!ListedPower(g.power)) continue;
      std::string scope = g.power == "shortcuts" ? g.scope : "";
      if (!listed.emplace(g.power, scope).second) continue;
      f.allowed.push_back({.power = g.power, .scope = scope.empty() ? std::nullopt : std::optional(scope)});
    }
    f.claimable = r.owner == "elsewhere" && !f.missing;
    f.owner = r.owner;
    f.code_state = CodeStateOf(a, r);
    f.clipboard_reads = logged.clipboard_reads + a.apps->counts().PendingClipboardReads(r.id);
    // Apps often share a folder: its sharing is looked at once.
    const std::string folder = fp::Dir(r.document_path);
    auto known = shared_of.find(folder);
    if (known == shared_of.end()) known = shared_of.emplace(folder, flows::AppShared(a, r.document_path)).first;
    f.shared = known->second;
    f.windowless = r.windowless;
    f.service_name = r.service_name;
    if (r.windowless) ServiceFacts(a, r, f);
    out.push_back(std::move(f));
  }
  if (sweep || base::Exists(fp::Join(base, "apps", std::string(kTrashedFile)))) SweepSoon(a);
  return out;
}

}  // namespace fernwick::installed
