#include "core/program/installed/install_app.h"
#include "core/program/installed/install_read.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <filesystem>

#include "core/apps/declaration/parse.h"
#include "core/apps/declaration/service_script.h"
#include "core/apps/host/host.h"
#include "core/apps/icons/page_icon.h"
#include "core/apps/launcher_paths/linux_paths.h"
#include "core/apps/launchers/desktop_entry.h"
#include "core/apps/store/activity.h"
#include "core/apps/store/code_state.h"
#include "core/apps/store/ids.h"
#include "core/apps/store/names.h"
#include "core/pages/site/answers.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_watch.h"
#include "core/program/installed/app_activity.h"
#include "core/program/installed/find_app.h"
#include "core/program/installed/uninstall_app.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/apps/declaration/spec_json.h"
#include "core/apps/snapshots/compare.h"
#include "core/apps/snapshots/snapshot.h"
#include "core/trust/network_reach/netlimit.h"
#include "core/program/installed/install_address.h"
#include "core/program/installed/launch.h"
#include "core/program/sites/tiers.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/detached/detached.h"
#include "core/system/platform/download_mark.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/questions/registry.h"
#include "core/program/services/lifecycle.h"
#include "core/program/services/manager_wiring.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::installed {

using hoststate::App;

namespace {

constexpr std::string_view kDeclinedMessage = "Not installed.";
constexpr std::string_view kHeldMessage = "Not installed. Wait 30 seconds before trying to install again.";
constexpr std::string_view kChangedMessage =
    "This HTML file changed while Fernwick was asking, so it wasn't installed. Try again.";
constexpr std::string_view kOffMessage = "Install as app is turned off in Fernwick Settings.";
constexpr std::string_view kNoHostMessage = "The app was removed. Install it again from this menu.";
constexpr std::string_view kNoServiceCode =
    "This HTML file declares a background service but has no <script type=\"text/x-wisp-service\"> code.";
// Words a person types to make a service from elsewhere their own.
constexpr std::string_view kTypedWords = "R HRINYKUJCK";

std::string FileStem(const std::string& path) {
  std::string base = base::filepath::Base(path);
  if (auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  return base;
}

// The owner of the document: "yours" unless it carries a download mark its
// own record does not cover.
base::Result<std::string> OwnerOf(App& a, const std::string& path, std::string* mark) {
  *mark = TRY(platform::MarkDigest(path));
  if (mark->empty()) return std::string("yours");
  if (a.tiers) {
    if (const tier::Store* store = a.tiers->Store()) {
      auto [mine, found] = store->PathTrust(path);
      if (found && mine.marked) return std::string("yours");
    }
  }
  return std::string("elsewhere");
}

bool SameFacts(const InstallFacts& x, const InstallFacts& y) {
  return x.owner == y.owner && x.mark == y.mark && x.code == y.code && x.powers == y.powers &&
         x.service == y.service && x.service_name == y.service_name && x.service_code_hash == y.service_code_hash;
}

confirm::Ask QuestionOf(App& a, const std::string& path, const InstallFacts& f) {
  confirm::Ask q;
  q.kind = "installApp";
  q.document = path;
  q.detail = f.name;
  q.origin = f.origin;
  q.owner = f.owner;
  q.may_ask_for = f.powers;
  q.addresses = f.reach;
  q.clipboard_background =
      f.owner == "yours" && std::find(f.powers.begin(), f.powers.end(), "clipboard") != f.powers.end();
  q.answers = InstallAnswers(f);
  q.typed = f.service && f.owner == "elsewhere";
  q.service = f.service;
  q.service_name = f.service_name;
  q.service_summary = f.service_summary;
  q.service_ops = f.service_ops;
  q.replace_service = f.replace_service;
  // A service from elsewhere shows all its code as new: nothing of it was
  // accepted before.
  if (q.typed && !f.code.empty()) {
    if (auto snap = pageapps::TakeSnapshot(f.data, f.code, f.powers))
      q.code_change = std::make_shared<const pageapps::Change>(pageapps::Compare(pageapps::Snapshot{}, true, *snap, {}));
  }
  // A windowed app from elsewhere is read by one of the person's agents
  // while the question waits, when the person asked for that.
  if (f.owner == "elsewhere" && !f.service && a.rt->cfg->AIReadAppsEnabled()) {
    q.ai_read = std::make_shared<const pageapps::AIRead>(RunningAIRead(a));
    q.advise = AIReadAdvice(a, f.data, path);
  }
  q.raise = true;
  return q;
}

// The answer ("install" or "installMine"), or the refusal.
base::Result<std::string> AskInstall(App& a, const base::Context& ctx, const std::string& path, InstallFacts& f) {
  if (!a.questions) return std::unexpected(base::Error("installed: no questions can be asked in this core"));
  for (int round = 0;; ++round) {
    auto reply = TRY(a.questions->Ask(ctx, QuestionOf(a, path, f)));
    a.questions->Close(reply.id);
    bool yes = reply.choice == "install" || reply.choice == "installMine";
    if (f.service && f.owner == "elsewhere")
      yes = reply.choice == "installMine" && base::TrimSpace(reply.text) == kTypedWords;
    if (!yes) {
      a.apps->Declined(path);
      return std::unexpected(server::ActionRefusal(std::string(kDeclinedMessage)));
    }
    InstallFacts now = TRY(ReadInstallFacts(a, path));
    if (SameFacts(now, f)) return reply.choice;
    if (round > 0) return std::unexpected(server::ActionRefusal(std::string(kChangedMessage)));
    a.Logf("HTML file apps: {} changed while the install question was open; asking again",
           base::filepath::Base(path));
    f = std::move(now);
  }
}

// The code snapshot of the install, when the page's code has an identity.
void KeepSnapshot(App& a, const std::string& id, const InstallFacts& f) {
  if (f.code.empty()) return;
  if (auto snap = pageapps::TakeSnapshot(f.data, f.code, f.powers)) SaveAppSnapshot(a, id, *snap);
}

void LogInstall(App& a, const std::string& id) {
  pageapps::Activity act;
  act.kind = "install";
  LogApp(a, id, std::move(act));
}

base::Status OpenInstalled(App& a, const Record& r) {
  if (r.windowless) return {};
  return a.apps->OpenWindow(r, "");
}

}  // namespace

std::vector<std::string> InstallAnswers(const InstallFacts& f) {
  if (f.owner == "elsewhere" && f.service) return {"deny", "installMine"};
  if (f.owner == "elsewhere") return {"deny", "install", "installMine"};
  return {"deny", "install"};
}

int PageAppOffer(App& a, const std::string& path, bool from_app_window) {
  if (!a.apps || !a.apps->stores().apps || from_app_window || !a.rt->cfg->PageAppsEnabled()) return 0;
  if (auto r = FindPageApp(a, path, false)) return r->windowless ? 0 : 3;
  auto data = base::ReadFile(path);
  if (!data) return 1;
  auto decl = pageapps::ParseDeclaration(*data);
  return decl && decl->IsService() ? 2 : 1;
}

base::Result<InstallFacts> ReadInstallFacts(App& a, const std::string& path) {
  InstallFacts f;
  f.data = TRY(base::ReadFile(path));
  f.owner = TRY(OwnerOf(a, path, &f.mark));
  auto decl = pageapps::ParseDeclaration(f.data);
  f.name = pageapps::SafeName(DocumentTitle(f.data), pageapps::SafeName(FileStem(path), ""));
  f.origin = f.owner == "yours" ? "mine" : "unknown";
  if (f.owner != "yours") f.reach = netlimit::Reach(f.data);
  if (decl) {
    f.powers = decl->Powers();
    f.ignored = decl->ignored;
    if (decl->IsService()) {
      const pageapps::ServiceSpec& spec = *decl->provides;
      f.service = true;
      f.service_name = spec.name;
      f.service_summary = spec.summary;
      for (const auto& [key, op] : spec.ops) f.service_ops.push_back(op.label);  // keys in byte order
      f.keep_running = spec.keep_running;
      f.provides = pageapps::ToJson(spec);
      if (a.apps && a.apps->stores().apps) {
        if (auto other = a.apps->stores().apps->ServiceNameTaken(spec.name, "")) f.replace_service = other->name;
      }
    }
  }
  f.service_code_hash = pageapps::ServiceCodeHash(f.data);
  if (auto set = codeset::Of(f.data)) f.code = set->HashV2;
  return f;
}

base::Result<std::string> InstallAnswered(App& a, const std::string& path, const InstallFacts& f,
                                          const std::string& answer) {
  auto& store = *a.apps->stores().apps;
  std::string icon = TRY(pageapps::AppIconPNG(path, f.data, f.name));
  const std::string id = pageapps::NewID();
  auto self = update::InstallPath();
  if (!self) return std::unexpected(self.error());
  auto launcher = TRY(pageapps::BuildDesktopLauncher(a.rt->home, id, f.name, pageapps::HostProgram(*self), icon));
  auto take_launcher_back = [&] {
    std::error_code ec;
    std::filesystem::remove(launcher.path, ec);
    std::filesystem::remove(pageapps::DesktopIconPath(a.rt->home, id), ec);
    // The window folder of a new id holds only the app.json just written.
    std::filesystem::remove_all(pageapps::WindowDataDirs(a.rt->home, id).front(), ec);
  };

  const std::string canonical = CanonicalPath(path);
  AdoptedAddress adopted = PrepareAppInstallAddress(a, canonical);
  Record r;
  r.id = id;
  r.name = f.name;
  r.document_path = canonical;
  r.document_id = htmlutil::ReadFernwickID(f.data);
  std::tie(r.bookmark, r.folder_bookmark) = BookmarksFor(canonical);
  r.launcher_path = launcher.path;
  r.bundle_id = launcher.bundle_id;
  r.loader = launcher.loader;
  r.installed_at = pageapps::Stamp::UTC(std::chrono::system_clock::now());
  r.address = adopted.address;
  const bool made_mine = answer == "installMine" && f.owner == "elsewhere";
  r.owner = made_mine ? "yours" : f.owner;
  r.claimed = made_mine;
  r.mark = f.mark;
  // What the accepted code reaches counts only for an app not the person's.
  pageapps::ApplyAcceptCode(r, f.code, f.mark, r.owner != "yours" ? pageapps::Reach(f.reach) : std::nullopt);
  if (auto st = store.Put(r); !st) {
    RollbackAdoptedAppAddress(a, canonical, adopted);
    take_launcher_back();
    return std::unexpected(st.error());
  }
  FinishAppInstallAddress(a, canonical, adopted, r);
  SyncAppWatch(a, r);
  KeepSnapshot(a, id, f);
  a.Logf("Installed {} as an app at {}", base::filepath::Base(path), launcher.path);
  LogInstall(a, id);
  return id;
}

base::Result<std::string> InstallHeadlessService(App& a, const std::string& path, const InstallFacts& f,
                                                 const std::string& answer) {
  auto& store = *a.apps->stores().apps;
  auto replaced = store.ServiceNameTaken(f.service_name, "");
  const std::string canonical = CanonicalPath(path);
  AdoptedAddress adopted = PrepareAppInstallAddress(a, canonical);
  Record r;
  r.id = pageapps::NewID();
  r.name = f.name;
  r.document_path = canonical;
  r.document_id = htmlutil::ReadFernwickID(f.data);
  std::tie(r.bookmark, r.folder_bookmark) = BookmarksFor(canonical);
  r.installed_at = pageapps::Stamp::UTC(std::chrono::system_clock::now());
  r.address = adopted.address;
  // A service runs without a window to ask from: it is always the person's
  // own, and claimed when it came from elsewhere.
  r.owner = std::string(pageapps::kYours);
  r.claimed = answer == "installMine" && f.owner == "elsewhere";
  r.mark = f.mark;
  pageapps::ApplyAcceptCode(r, f.code, f.mark, std::nullopt);
  r.code.reach.clear();
  r.windowless = true;
  r.service_name = f.service_name;
  r.provides = f.provides;
  if (auto st = store.Put(r); !st) {
    RollbackAdoptedAppAddress(a, canonical, adopted);
    return std::unexpected(st.error());
  }
  // The replaced app goes only once the new one is stored.
  if (replaced && replaced->id != r.id) {
    svchost::StopServiceWorker(a, replaced->id, svchost::kReplaced);
    (void)ForgetApp(a, *replaced);
  }
  FinishAppInstallAddress(a, canonical, adopted, r);
  SyncAppWatch(a, r);
  KeepSnapshot(a, r.id, f);
  LogInstall(a, r.id);
  a.Logf("Installed {} as the service {}", base::filepath::Base(path), f.service_name);
  // A service that keeps running starts now, on a task of its own: the
  // install does not wait for it.
  if (f.keep_running) (void)a.tasks.Go("service " + r.service_name, [&a, r](const base::Context&) { svchost::EnsureServiceRunning(a, r); });
  return r.id;
}

base::Status InstallPageApp(App& a, const std::string& path, const base::Context& ctx) {
  if (!a.apps || !a.apps->stores().apps) return std::unexpected(server::ActionRefusal(std::string(kNoHostMessage)));
  if (!a.rt->cfg->PageAppsEnabled()) return std::unexpected(server::ActionRefusal(std::string(kOffMessage)));
  if (auto r = FindPageApp(a, path, true)) return OpenInstalled(a, *r);
  if (a.apps->RecentlyDeclined(path)) return std::unexpected(server::ActionRefusal(std::string(kHeldMessage)));
  InstallFacts f = TRY(ReadInstallFacts(a, path));
  if (f.service && !pageapps::ExtractServiceScript(f.data))
    return std::unexpected(server::ActionRefusal(std::string(kNoServiceCode)));
  if (!f.ignored.empty())
    a.Logf("HTML file apps: {} lists powers Fernwick does not know: {}", base::filepath::Base(path),
           base::Join(f.ignored, ", "));
  std::string answer = TRY(AskInstall(a, ctx, path, f));
  std::lock_guard building(a.apps->building());
  if (auto r = FindPageApp(a, path, true)) return OpenInstalled(a, *r);
  if (f.service) {
    TRY(InstallHeadlessService(a, path, f, answer));
    return {};
  }
  std::string id = TRY(InstallAnswered(a, path, f, answer));
  auto r = a.apps->Get(id);
  if (!r) return std::unexpected(base::Error("installed: the new app's record went missing"));
  return OpenInstalled(a, *r);
}

}  // namespace fernwick::installed
