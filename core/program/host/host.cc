#include "core/program/installed/app_watch.h"
#include "core/program/installed/app_windows.h"
#include "core/program/installed/app_scripts.h"
#include "core/program/installed/document_hooks.h"
#include "core/program/installed/open_app.h"
#include "core/program/move_in/hold_ports.h"
#include "core/program/offline_copies/core_offline.h"
#include "core/program/host/host.h"
#include "core/apps/bridge/bridge.h"
#include "core/program/sync/preview.h"
#include "core/program/sync/state.h"
#include "core/program/sync/conflicts.h"
#include "core/program/sync/state.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <thread>

#include "core/shell/state/core_state.h"
#include "core/program/cli/version.h"
#include "core/system/config/config.h"
#include "core/shell/planner/refusals.h"
#include "core/apps/host/host.h"
#include "core/agents/agent_token/agent_token.h"
#include "core/program/agent_host/session_turns.h"
#include "core/program/shell_side/dashboard_grants.h"
#include "core/program/effects/effects.h"
#include "core/program/effects/facts.h"
#include "core/program/sites/host_dialogs.h"
#include "core/program/front/dashboard.h"
#include "core/program/host/apps_start.h"
#include "core/program/services/manager_wiring.h"
#include "core/program/services/page_wiring.h"
#include "core/program/host/service_install.h"
#include "core/program/host/instance_commands.h"
#include "core/program/trusted/kept_tokens.h"
#include "core/program/updating/handoff.h"
#include "core/program/updating/install_waiting.h"
#include "core/program/updating/restart.h"
#include "core/program/updating/self_updater.h"
#include "core/program/updating/shell_update.h"
#include "core/program/updating/update_facts.h"
#include "core/program/updating/restart.h"
#include "core/program/doc_access/served_programs.h"
#include "core/served/host/host.h"
#include "core/program/trusted/open.h"
#include "core/program/trusted/read_access.h"
#include "core/program/trusted/trust_requests.h"
#include "core/program/sites/tiers.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/trust/questions/registry.h"
#include "core/program/page_commands/wiring.h"
#include "core/program/sites/tier_hooks.h"
#include "core/program/front/listener.h"
#include "core/program/shell_side/menu_tray.h"
#include "core/program/front/legacy_ports.h"
#include "core/program/front/port_change.h"
#include "core/program/effects/preference_facts.h"
#include "core/program/effects/preferences.h"
#include "core/program/shell_side/shell.h"
#include "core/program/sites/sites.h"
#include "core/program/sites/unsaved.h"
#include "core/program/front/served.h"
#include "core/program/front/upgrade.h"
#include "core/program/front/workspace.h"
#include "core/served/folder_lock/folder_lock.h"
#include "core/pages/live_sync/livesync.h"
#include "core/data/recalc/runner.h"
#include "core/system/log/logger.h"
#include "core/system/platform/app_data_dir.h"
#include "core/system/platform/desktop_tools.h"
#include "core/system/platform/folder_identity.h"
#include "core/system/platform/login_item.h"
#include "core/system/platform/notify.h"
#include "core/system/platform/open_files.h"
#include "core/system/platform/single_instance.h"
#include "core/pages/site/hooks.h"
#include "core/pages/server/server.h"
#include "core/system/status_item/status_item.h"
#include "core/system/tray/tray.h"
#include "core/shell/shell_api/bootstrap.h"
#include "core/history/versions/store.h"
#include "core/carried/page_runtime/releases.h"
#include "lib/base/process.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"
#include "lib/base/dirs.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::host {

using desktop::DoTrayMenu;
using desktop::InstallDashboardGrants;
using desktop::Shell;
using desktop::TrayDo;
using desktop::TrayMenuRows;
using flows::ConfirmQuit;
using flows::DialogAdvice;
using flows::FillTrustHooks;
using flows::KeptTokens;
using flows::OpenFile;
using flows::Site;
using flows::StartSites;
using flows::StartTiers;
using hoststate::App;
using hoststate::Runtime;
using hoststate::Stderr;

namespace fp = base::filepath;
namespace {

using namespace std::chrono_literals;

constexpr auto kAfterPidWait = 40s;
// A later launch gives the owner of the lock this long to listen.
constexpr auto kOwnerListenWait = 2s;
// The whole shutdown, from the signal to the end of the process.
constexpr auto kShutdownLimit = 10s;

// The process ids of an update's previous version end on their own; wait for
// one to be gone.
void WaitForPid(int pid) {
  auto until = std::chrono::steady_clock::now() + kAfterPidWait;
  while (std::chrono::steady_clock::now() < until) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return;
    std::this_thread::sleep_for(50ms);
  }
  Stderr(fmt::format("The previous Fernwick (pid {}) did not exit", pid));
}

std::string ResolveSymlinks(const std::string& path) {
  auto r = fp::EvalSymlinks(path);
  return r ? fp::Clean(*r) : path;
}

// Moves the legacy folder ~/.fernwick to the configuration folder.
void MigrateConfigDir() {
  auto home = base::HomeDir();
  auto dir = config::Dir();
  if (!home || !dir) return;
  std::string legacy = fp::Join(*home, ".fernwick");
  if (legacy == *dir || !base::IsDir(legacy) || base::Exists(*dir)) return;
  if (!base::MkdirAll(fp::Dir(*dir), 0755)) return;
  if (::rename(legacy.c_str(), dir->c_str()) == 0) {
    Stderr(fmt::format("Migrated config from {} to {}", legacy, *dir));
  } else {
    Stderr(fmt::format("Could not migrate config from {} to {}: {}", legacy, *dir,
                       base::Error::FromErrno("rename", errno).message()));
  }
}

// Under the desktop app with FERNWICK_OPEN_LOG set, opening, revealing and
// copying are written to that file instead of done.
void InstallOpenLog(Runtime& rt) {
  std::string path = base::Getenv("FERNWICK_OPEN_LOG");
  if (path.empty() || !fp::IsAbs(path)) return;
  auto append = [path](std::string line) -> base::Status {
    line += "\n";
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return base::FailErrno("open log", errno);
    ssize_t n = ::write(fd, line.data(), line.size());
    int err = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(line.size())) return base::FailErrno("open log", err);
    return base::Ok();
  };
  rt.launch_browser = [append](const std::string& url) { return append(url); };
  rt.reveal = [append](const std::string& p) { return append("reveal " + p); };
  rt.copy_text = [append](const std::string& t) { return append("copy " + t); };
  rt.open_path = [append](const std::string& action, const std::string& p) { return append(action + " " + p); };
}

void StartRuntime(App& a) {
  Runtime& rt = *a.rt;
  auto home = base::HomeDir();
  if (!home) Fatal(a, "Error resolving home directory: " + home.error().message());
  rt.home = ResolveSymlinks(*home);
  auto dir = config::Dir();
  if (!dir) Fatal(a, "Error resolving config dir: " + dir.error().message());
  auto locks = folderlock::DefaultDir();
  if (locks) {
    rt.folder_lock_dir = *locks;
  } else {
    a.Logf("Could not resolve the folder lock directory: {}", locks.error().message());
  }
  // The carried page runtime is checked once; broken files stop the program here.
  (void)wispruntime::Builtin();
  rt.versions = std::make_unique<versions::Store>(fp::Join(rt.config_dir, "versions"));
  rt.livesync = livesync::LiveSync::New(rt.versions.get(), rt.logger.get());
  rt.recalc = recalc::Runner::New({recalc::Runner::WithLogger(rt.logger.get())});
  rt.versions->StartPruning();  // stops between histories; joined when the store goes away
  // The uploads library the document servers use (platform::AppDataDir).
  if (auto uploads = server::Server::ResolvedUploadsLibraryDir()) {
    rt.uploads_dir = *uploads;
  } else if (auto plain = platform::UploadsLibraryDir()) {
    a.Logf("Could not resolve the uploads library: {}", uploads.error().message());
    rt.uploads_dir = *plain;
  }
  mirror::OpenOffline(a);
  rt.guard = [&rt](const std::string& path) {
    auto under = [](const std::string& p, const std::string& folder) {
      return !folder.empty() && fp::IsWithin(folder, p);
    };
    if (under(path, rt.config_dir) || under(rt.config_dir, path) || under(path, rt.uploads_dir)) return true;
    return !rt.mirror_dir.empty() && under(path, rt.mirror_dir);
  };
  rt.port_candidates = kPortCandidates;
  // The shell core's state model: its epoch is drawn now, and the recent
  // documents are read from the configuration folder.
  // The facts every shell reads come from the running host.
  auto gatherer = std::make_shared<FactGatherer>(a);
  corestate::CoreState::Options core_opts{
      .version = client::kVersion,
      .os = "linux",
      .home = rt.home,
      .config_dir = rt.config_dir,
      .port = [&rt] { return rt.port.load(); },
      .run = [&a](const base::Context& ctx, const appcore::Effect& e) { return RunEffect(a, ctx, e); },
      .log = [&a](std::string_view line) { a.Log(line); },
      .gather = [gatherer](appcore::Facts& f) { gatherer->Gather(f); },
      .folder_of =
          [gatherer](const std::string& path) {
            return NearestFolderAbove(path, gatherer->Folders(false, std::chrono::system_clock::now()));
          },
  };
  InstallDashboardGrants(a, core_opts);
  rt.core = std::make_shared<corestate::CoreState>(std::move(core_opts));
  // The sync key store is chosen now, before the live-room service's runner
  // is made; the held conflicts are read (and new ones announced) once.
  (void)hostsync::Of(a);
  hostsync::LoadSyncAtStart(a);
  // The warmer reads the served and trusted folders and the recent
  // documents, so it starts once the core state holds them.
  mirror::StartWarming(a);
  a.Logf("Runtime ready (home={})", rt.home);
}

// Starting at login is on by default: the first run says so, with the
// setting that turns it off. A program in a build folder is never named
// by the login item (the next build replaces it; the checkout may go).
void RefreshLoginItem(App& a) {
  if (!a.rt->cfg->StartOnLoginEnabled()) return;
  auto exe = LoginItemProgram(a);
  if (!exe) return;
  if (std::string build = platform::BuildFolderOf(*exe); !build.empty()) {
    if (a.fresh_install) {
      a.Logf("Fernwick does not start when you log in: this program lives in the build folder {}, and the Linux login "
             "item only ever starts an installed Fernwick",
             build);
    }
    return;
  }
  auto st = platform::SetLoginItem(true, *exe);
  if (!st) {
    a.Logf("Could not refresh login item: {}", st.error().message());
    return;
  }
  if (!a.fresh_install) return;
  auto entry = platform::LoginItemPath();
  a.Logf("Fernwick starts when you log in (the Linux login item {}). To stop that, turn off Open at login in the "
         "dashboard's Settings, or set \"startOnLogin\": false in {}",
         entry ? *entry : "fernwick.desktop", a.rt->cfg->FilePath());
}

void WarnMissingDialogs(App& a) {
  auto st = platform::NeedDesktopTool("zenity");
  if (st) return;
  a.dialog_advice = DialogAdvice(st.error());
  a.Log(a.dialog_advice);
}

// Waits for SIGINT or SIGTERM (blocked in every thread since the entry).
void WaitForSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
}

// Ends the tray's loop on SIGINT or SIGTERM (blocked in every thread since
// the entry) until it is destroyed.
class SignalWatch {
 public:
  explicit SignalWatch(std::function<void()> on_signal)
      : thread_([this, on_signal = std::move(on_signal)] {
          sigset_t set;
          sigemptyset(&set);
          sigaddset(&set, SIGINT);
          sigaddset(&set, SIGTERM);
          timespec tick{0, 200'000'000};
          while (!stop_.load()) {
            if (sigtimedwait(&set, nullptr, &tick) > 0) {
              on_signal();
              return;
            }
          }
        }) {}
  ~SignalWatch() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void FailLine(App& a, std::string_view code, int port, std::string_view message) {
  if (a.failed_fd >= 0) (void)shellapi::WriteLine(a.failed_fd, shellapi::FailedLine(code, port, message));
}

// Another host holds the lock: hand it the first file, or ask it to open the
// dashboard. Gives the exit code.
int HandToRunningHost(App& a, const HostFlags& f) {
  platform::SingleInstance& si = *a.rt->si;
  if (a.shell) {
    Stderr("Another instance is running");
    FailLine(a, "already-running", 0, "");
    return 3;
  }
  if (!f.files.empty()) {
    Stderr("Another instance running, forwarding file...");
    auto abs = fp::Abs(f.files[0]);
    if (!abs) Fatal(a, "Error resolving path: " + abs.error().message());
    auto st = si.SendFilePath(*abs);
    if (!st) Fatal(a, "Error sending file to running instance: " + st.error().message());
    return 0;
  }
  if (f.autostart) return 0;
  Stderr("Another instance running, opening dashboard...");
  auto answer = si.SendCommand("open-dashboard");
  bool tell = false;
  if (!answer) {
    Stderr(fmt::format("Could not ask running instance to open dashboard: {}", answer.error().message()));
    tell = base::Contains(answer.error().message(), "the running instance did not answer the command");
  } else if (base::HasPrefix(*answer, "refused")) {
    Stderr(fmt::format("Could not ask running instance to open dashboard: {}", *answer));
    tell = true;
  }
  if (tell) {
    (void)a.NotifyUser("Fernwick is already running",
                       "Quit the older Fernwick in the system tray, then open this one again.");
  }
  return 0;
}

}  // namespace

[[noreturn]] void Fatal(App& a, const std::string& text) {
  Stderr(text);
  FailLine(a, "fatal", 0, text);
  std::_Exit(1);
}

int RunUnregister() {
  auto st = platform::SetLoginItem(false, "");
  int code = 0;
  if (!st) {
    Stderr(fmt::format("Could not remove the Start on Login entry: {}", st.error().message()));
    code = 1;
  } else {
    Stderr("Removed the Start on Login entry and every file association Fernwick set up itself.");
  }
  Stderr("Your files, your trusted folders and your saved versions are untouched.");
  Stderr("Starting Fernwick again puts them back, so delete the program now if you are done with it.");
  return code;
}

InstanceHooks InstanceHooksFor(App& a) {
  InstanceHooks h;
  h.tray_do = [&a](const std::string& type, const std::string& args) -> std::optional<shellapi::Refusal> {
    return TrayDo(a, type, args);
  };
  h.served_by_name = [&a](const std::string& name) { return a.rt->cfg->ServedFolderByName(name); };
  h.served_for_path = [&a](const std::string& path) -> std::optional<config::ServedFolder> {
    for (auto& sf : a.rt->cfg->ServedFolderList()) {
      if (sf.Path == path) return sf;
    }
    return std::nullopt;
  };
  h.served_address = [&a](const config::ServedFolder& sf) {
    return fmt::format("http://{}.fernwick.localhost:{}", sf.Name, a.rt->port.load());
  };
  h.confirm_update = [&a] {
    MarkUpdateHealth(a.rt->config_dir, "serving");
    if (!a.tasks.Go("settling the update's config saves",
                    [&a](const base::Context& stop) { SettleUpgradeSave(a, stop); })) {
      a.Log("Could not start settling the update's config saves");
    }
  };
  h.self_update_off = [&a]() -> std::string { return UpdateOffReason(a); };
  h.apply_staged = [&a](const std::string& version) { return ApplyStagedNow(a, version); };
  h.ask_check = [&a] {
    {
      std::lock_guard lk(a.updates.mu);
      if (a.updates.checking) return true;
    }
    return AskForCheck(a);
  };
  h.prepare_update = [&a](const std::string& version, int64_t pid, bool quit, bool force) {
    return PrepareShellUpdate(a, version, pid, quit, force);
  };
  h.abort_update = [&a](const std::string& txid) { return AbortShellUpdate(a, txid); };
  h.update_status = [&a] { return ShellUpdateStatus(a); };
  h.refusal_text = [&a](const shellapi::Refusal& r) { return appcore::RefusalMessage(r, a.rt->core->OS()); };
  h.log = [&a](const std::string& line) { a.Log(line); };
  h.has_dashboard = a.dashboard != nullptr;
  h.open_dashboard = [&a] { OpenDashboardLater(a, "/"); };
  h.has_installed_apps = a.apps && a.apps->stores().apps;
  h.service_install_check = [&a](const std::string& path) { return ServiceInstallCheck(a, path); };
  h.service_install_status = [&a](const std::string& path) { return ServiceInstallStatus(a, path); };
  h.open_app = [&a](const std::string& id, const std::string& token) { return OpenApp(a, id, token); };
  h.version = client::kVersion;
  h.sync_username = [&a] {
    hostsync::State& s = hostsync::Of(a);
    std::lock_guard lk(s.mu);
    auto rec = hostsync::RecordLocked(a);
    return rec && (*rec)->Account ? (*rec)->Account->Username : std::string();
  };
  h.sync_setup_fields = [&a](const std::vector<std::string>& args) {
    hostsync::SetupFields got = hostsync::SyncSetupFields(a, args);
    return InstanceHooks::SyncSetup{got.answer, got.row.FolderID, got.path, got.existing};
  };
  h.sync_preview = [&a](const std::vector<std::string>& args) {
    hostsync::SetupFields got = hostsync::SyncSetupFields(a, args);
    return hostsync::SyncSetupPreview(a, got.path, got.existing, got.row);
  };
  return h;
}

std::string HandleInstanceCommand(App& a, std::string_view line) {
  static const InstanceHooks hooks = InstanceHooksFor(a);
  return HandleInstanceLine(hooks, line);
}

int RunHost(const HostFlags& f) {
  static Runtime rt;
  static App a;
  a.rt = &rt;

  if (f.after_pid > 0) WaitForPid(f.after_pid);

  std::string bootstrap_rest;
  if (f.shell_stdin) {
    auto b = shellapi::ReadBootstrap(0);
    if (!b) {
      Stderr(b.error().message());
      (void)shellapi::WriteLine(1, shellapi::FailedLine("bad-bootstrap", 0, ""));
      return 2;
    }
    a.failed_fd = 1;
    bootstrap_rest = b->rest;  // what followed the line is not looked at
    // From here on the desktop app dying before READY ends the core with 3.
    a.shell_host = Shell::Arm(a, b->secret);
  }

  MigrateConfigDir();
  Stderr("Starting up...");
  a.no_tray = f.no_tray || f.shell_stdin;
  a.shell = f.shell_stdin;
  a.autostart = f.autostart;
  a.native_grants = !a.no_tray;
  if (f.shell_stdin) InstallOpenLog(rt);

  // The configuration folder, the agent token, the lock and the settings.
  if (auto st = config::EnsureDir(); !st) Fatal(a, "Error creating config dir: " + st.error().message());
  auto dir = config::Dir();
  if (!dir) Fatal(a, "Error resolving config dir: " + dir.error().message());
  Stderr("Config dir: " + *dir);
  auto token = LoadAgentToken(*dir);
  if (!token) Fatal(a, "Error writing the agent token: " + token.error().message());
  rt.agent_token = token->token;
  rt.agent_token_file = token->file;
  rt.si = platform::NewSingleInstance(*dir);
  auto owner = rt.si->TryLock();
  if (!owner) Fatal(a, "Error checking single instance: " + owner.error().message());
  if (!*owner && !rt.si->WaitForOwner(kOwnerListenWait)) {
    // The holder of the lock never answered: it may have ended meanwhile.
    owner = rt.si->TryLock();
    if (!owner) Fatal(a, "Error checking single instance: " + owner.error().message());
  }
  if (!*owner) return HandToRunningHost(a, f);
  Stderr("Primary instance, proceeding...");
  auto loaded = config::Load([](const std::string& path) { return platform::DirIdentity(path); });
  if (!loaded && loaded.error().Is(config::kBadPort) && !a.shell) {
    // A setting the person wrote by hand: said plainly, and the file stays
    // as it is for them to mend.
    Stderr(loaded.error().message());
    return 2;
  }
  if (!loaded) Fatal(a, "Error loading config: " + loaded.error().message());
  rt.cfg = std::move(loaded->config);
  a.fresh_install = loaded->result.FreshInstall;
  MarkUpdateHealth(*dir, "started");
  Stderr(fmt::format("Config loaded: {} trusted folder(s)", rt.cfg->TrustedFolderList().size()));
  rt.config_dir = ResolveSymlinks(*dir);

  auto logger = logging::Logger::NewDualWrite(fp::Join(rt.config_dir, "fernwick.log"));
  if (!logger) Fatal(a, "Error creating logger: " + logger.error().message());
  rt.logger = std::move(*logger);
  a.Logf("Logger initialized at {}", rt.logger->path());
  base::SetWriteWarning([](std::string_view line) { a.Log(line); });
  // An update downloaded before the last quit installs now, before the port
  // is bound; its supervisor starts the new version.
  if (InstallWaitingUpdate(a, f.files)) {
    base::SetWriteWarning(nullptr);
    rt.logger->Close();
    rt.si->Unlock();
    return 0;
  }
  MigrateDataDir(a);

  HoldSavesWhileUnjudged(a);
  StartRuntime(a);
  StartTiers(a);
  StartPageApps(a);
  a.fill_trust_hooks = [](const base::Context& ctx, server::Hooks& h) { FillTrustHooks(a, ctx, h); };
  a.fill_app_hooks = [](server::Hooks& h) { installed::FillAppHooks(a, h); };
  a.flush_app_windows = [] { return installed::FlushPageApps(a); };
  pagecmd::InstallPageCalls(a);
  svchost::InstallServiceCalls(a);
  flows::InstallAgentSessions(a);
  a.hold_revoked_port = [](const std::string& folder) { HoldRevokedPort(a, folder); };
  // What start-up changes in the settings (the upgrade, the port, the sites
  // of trusted folders) is written once, after the sites started and before
  // any request is let through.
  rt.cfg->HoldSaves();
  auto save_startup = [] {
    if (auto st = rt.cfg->ReleaseSaves(true); !st) {
      a.Logf("Could not save config after {}: {}", "starting up", st.error().message());
    }
  };
  FinishUpgrade(a, loaded->result);
  if (!a.shell) {
    RefreshLoginItem(a);
    WarnMissingDialogs(a);
  }

  rt.held.Hold();
  if (!StartListener(a)) {
    save_startup();
    int code = 0;
    if (a.restarting_for_update) {
      code = 1;
    } else if (a.shell) {
      FailLine(a, "port-taken", static_cast<int>(rt.cfg->Port()), "");
      code = 4;
    }
    a.exit_code = code;  // also the code of a forced end
    {
      ShutdownWatch watch(a, kShutdownLimit);
      FinishHost(a, watch);
    }
    base::SetWriteWarning(nullptr);
    rt.logger->Close();
    return code;
  }
  if (a.shell) {
    rt.shell_forwards_open_url = !rt.launch_browser;
    if (auto st = a.shell_host->Start(); !st) Fatal(a, st.error().message());
  }
  StartSites(a);
  StartServed(a);
  if (a.served_host) a.served = flows::NewServedPrograms(a);
  StartDashboard(a);
  save_startup();
  // The record of trusted documents opens now, writing its upgrade record at
  // the first start, rather than at its first use (the shell's first facts,
  // a request): a start stopped right after it is ready has written it, and
  // the next start with nothing changed writes nothing.
  if (a.tiers) (void)a.tiers->Store();
  // Before any request reaches a site (sites restore their kept tokens at
  // their first use).
  a.kept_tokens_store = std::make_unique<KeptTokens>(a, fp::Join(rt.config_dir, "save-tokens.json"));
  a.kept_tokens.store(a.kept_tokens_store.get());
  a.kept_sites.store(a.kept_tokens_store.get());
  // The open tabs of the version before an update: before any request
  // reaches a site.
  if (auto restored = RestoreUpdateHandoff(a, HandoffPath(rt.config_dir)); !restored) {
    a.Logf("Update handoff ignored: {}", restored.error().message());
  }
  if (a.served_host) {
    a.served_host->SetPageTokensListener([](bool urgent) {
      if (KeptTokens* kept = a.kept_tokens.load()) kept->Changed(urgent);
    });
  }
  // The kept read-access grants are in the state from here on: a shell that
  // read it before sees them in the next snapshot.
  if (rt.core) rt.core->Changed();
  StartLegacyRedirects(a);
  hostmove::HoldLocalPorts(a);
  StartFormerPorts(a);
  SeedDefaultPlayground(a);
  // The served folders mount on threads of their own from here on, while
  // requests are answered (those for a folder still mounting wait for it);
  // after the seeding of the default workspace, which serves a folder of
  // its own.
  StartServedFolders(a);
  ReleaseRequests(a);
  if (!a.shell) {
    MarkUpdateHealth(rt.config_dir, "serving");
    if (!a.tasks.Go("settling the update's config saves", [](const base::Context& stop) { SettleUpgradeSave(a, stop); })) {
      a.Log("Could not start settling the update's config saves");
    }
  }
  a.stop_recovered = base::WithCancel(base::Background());
  if (!a.tasks.Go("recovered changes", [](const base::Context&) { WatchRecovered(a, a.stop_recovered); })) {
    a.Log("Could not start counting recovered changes");
  }

  if (!f.files.empty()) {
    a.Logf("Opening file: {}", f.files[0]);
    OpenFile(a, f.files[0]);
  }
  for (const std::string& path : TakeOpenAfterUpdate(a)) {
    a.Logf("Opening file from before the update: {}", path);
    OpenFile(a, path);
  }
  // The app windows that ended cleanly before the restart that started us.
  installed::ReopenAppWindows(a);
  if (!f.open_dashboard.empty()) {
    OpenDashboardLater(a, f.open_dashboard);
  } else if (!a.no_tray && a.fresh_install && f.files.empty() && !f.autostart) {
    OpenDashboardLater(a, "/");
  }
  rt.si->OnFileReceived([](const std::string& path) {
    a.Logf("Received file from another instance: {}", path);
    OpenFile(a, path);
  });
  platform::OnOpenFile([](const std::string& path) {
    a.Logf("Received open-file event: {}", path);
    OpenFile(a, path);
  });
  rt.si->OnCommand([](std::string_view line) { return HandleInstanceCommand(a, line); });
  if (!StartSelfUpdater(a)) {
    if (!a.tasks.Go("release information check", [](const base::Context& stop) { CheckForUpdateLink(a, stop); })) {
      a.Log("Could not start the release information check");
    }
  }

  // Standalone without --no-tray the main loop is the tray's; both it and
  // its status item outlive the shutdown, so that a late Quit finds them.
  std::unique_ptr<tray::Facility> item;
  std::unique_ptr<tray::Tray> menu;
  if (!a.no_tray) {
    auto connected = statusitem::Connect();
    if (connected) {
      item = std::move(*connected);
    } else {
      a.Logf("No system tray: {}", connected.error().message());
    }
  }
  if (item) {
    tray::Tray::Options o;
    o.menu.rows = [] { return TrayMenuRows(a); };
    o.menu.run = [](const std::string& id) { DoTrayMenu(a, id); };
    o.before_quit = [] { return ConfirmQuit(a); };
    o.notice = a.dialog_advice;
    menu = std::make_unique<tray::Tray>(*item, std::move(o));
    rt.end_main_loop = [t = menu.get()] { t->Quit(); };
    SignalWatch signals([t = menu.get()] { t->Quit(); });
    a.Log("Starting system tray...");
    menu->Run();
    a.Log("Tray exited");
  } else {
    a.Log("Running without tray, waiting for signal...");
    WaitForSignal();
  }
  {
    ShutdownWatch watch(a, kShutdownLimit);
    Shutdown(a);
    FinishHost(a, watch);
  }
  base::SetWriteWarning(nullptr);
  rt.logger->Close();
  return a.exit_code.load();
}

void Shutdown(App& a) {
  std::call_once(a.shutdown_once, [&a] {
    Runtime& rt = *a.rt;
    a.Log("Shutting down...");
    // A start still mounting folders stops first: folders not mounted yet
    // stay so, their locks free.
    a.shutdown_stage = "stopping the start of the served folders";
    StopServedStart(a);
    a.stop_recovered.Cancel();
    // Open event streams of the desktop app hear "bye" first.
    if (a.shell_host) a.shell_host->EndStreams();
    if (rt.core) rt.core->Stop();
    if (a.questions) a.questions->Stop();
    // Page command runs end "host-gone"; the tabs' event streams end after
    // their queued events, before the sites cancel their requests.
    a.shutdown_stage = "ending page commands";
    pagecmd::ClosePageCommands(a);
    // Checks of outside scripts' copies end before the tasks are stopped.
    a.shutdown_stage = "ending outside script checks";
    installed::CloseScriptChecks(a);
    // Service calls in flight end "host_stopped"; every service process stops.
    a.shutdown_stage = "ending page service calls";
    svchost::ClosePageServices(a);
    a.shutdown_stage = "ending background services";
    svchost::EndServices(a);
    std::vector<std::shared_ptr<Site>> sites;
    {
      std::lock_guard lk(a.mu);
      a.stopping = true;
      sites = a.sites;
    }
    // Open sheet pages get up to 2 s to save, then every stream ends.
    if (rt.livesync) {
      a.shutdown_stage = "flushing open sheet pages";
      rt.livesync->FlushOpenSheets(2s);
      rt.livesync->Shutdown();
    }
    // Closing a site cancels its requests in flight and closes its document
    // server; its sessions stay valid until the HTTP server has stopped.
    a.shutdown_stage = "closing the sites";
    for (const auto& s : sites) s->Stop();
    if (rt.recalc) {
      a.shutdown_stage = "ending the hidden recalculation browser";
      rt.recalc->Close();
    }
    // Requests on served folders end with their folders' contexts.
    CancelServed(a);
    if (rt.http_server) {
      a.shutdown_stage = "stopping the HTTP server";
      auto st = rt.http_server->Shutdown(std::chrono::steady_clock::now() + 3s);
      if (!st) {
        a.Logf("Graceful shutdown timed out ({}), forcing close", st.error().message());
        rt.http_server->Close();
      }
    }
    a.shutdown_stage = "writing the offline copies' indexes";
    mirror::FlushOffline(a);
    if (KeptTokens* kept = a.kept_tokens.load()) {
      a.shutdown_stage = "writing the kept save permission";
      kept->Finish(sites);
    }
    a.shutdown_stage = "revoking sessions";
    for (const auto& s : sites) s->Revoke();
    ReleaseServed(a);
    rt.bound.Close();
    a.shutdown_stage = "closing former and legacy ports";
    CloseFormerPorts(a);
    CloseParked(a);
    if (a.shell_host) {
      a.shutdown_stage = "closing the desktop app's listener";
      a.shell_host->Close();
    }
    a.shutdown_stage = "";
  });
}

ShutdownWatch::ShutdownWatch(App& a, std::chrono::steady_clock::duration limit)
    : app_(a), until_(std::chrono::steady_clock::now() + limit), thread_([this, limit] {
        std::unique_lock lk(mu_);
        if (cv_.wait_until(lk, until_, [&] { return done_; })) return;
        std::string stage = app_.shutdown_stage.load();
        app_.Logf("Shutdown did not finish within {}s{}; ending the process now",
                  std::chrono::duration_cast<std::chrono::seconds>(limit).count(),
                  stage.empty() ? "" : " (still " + stage + ")");
        // The code the process was ending with (75 for a port change under
        // the desktop app) stands: a forced end is not a quit.
        std::_Exit(app_.exit_code.load());
      }) {}

ShutdownWatch::~ShutdownWatch() {
  {
    std::lock_guard lk(mu_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void FinishHost(App& a, const ShutdownWatch& watch) {
  Runtime& rt = *a.rt;
  // The document watches' loops run as background tasks: they end once
  // their watchers close.
  a.shutdown_stage = "ending the app document watches";
  installed::StopAllAppWatches(a);
  a.shutdown_stage = "stopping background tasks";
  auto running = a.tasks.Stop(watch.until());
  if (!running.empty()) {
    a.Logf("Background tasks still running at the end of the shutdown: {}; ending the process now",
           base::Join(running, ", "));
    std::_Exit(a.exit_code.load());
  }
  // The sites' document servers end with their last reference, under the
  // watch: ending one waits for its data-loss guard's work.
  a.shutdown_stage = "ending the sites";
  {
    std::lock_guard lk(a.mu);
    std::unique_lock hl(a.host_mu);
    a.by_slug.clear();
    a.sites.clear();
  }
  a.shutdown_stage = "closing the HTTP server";
  rt.http_server.reset();
  a.shutdown_stage = "ending the app windows";
  if (a.apps) {
    a.apps->SetClosing();
    installed::EndAppWindows(a);
    a.apps->StopWindows();
  }
  // The windows' sessions are closed; their calls end now.
  if (a.bridge) a.bridge->Stop();
  a.shutdown_stage = "closing the instance lock";
  rt.si->Unlock();
  a.shutdown_stage = "";
}

}  // namespace fernwick::host
