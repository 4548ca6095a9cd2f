// The running host's state: one App made by the host and never freed before
// the process ends, and its Runtime of process-wide services and replaceable
// platform operations. Every component of the host, the flows and the
// desktop side keeps its state in fields of App; the packages below them
// never see App itself. What App holds of the packages above (sites, tiers,
// the kept save permission, the desktop app's listener) it names only.
//
// Fields written during start-up before the listener serves are read
// without a lock afterwards. Fields that change while serving carry their
// own guard: mu for sites and stopping, host_mu for by_slug, atomics and the
// components' own mutexes.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <condition_variable>

#include "core/program/app_state/background.h"
#include "core/shared/page_call/ref.h"
#include "core/program/app_state/open_limit.h"
#include "core/program/app_state/page_tickets.h"
#include "core/program/app_state/unsaved_reports.h"
#include "core/program/app_state/update_state.h"
#include "core/shell/notices/hub.h"
#include "core/system/platform/dialogs.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace http {
class Server;
class InProcessListener;
class Listener;
class ResponseWriter;
class Request;
}  // namespace http
namespace fernwick::dashboard {
class Server;
}  // namespace fernwick::dashboard
namespace fernwick::config {
class Config;
}
namespace fernwick::logging {
class Logger;
}
namespace fernwick::platform {
class SingleInstance;
}
namespace fernwick::versions {
class Store;
}
namespace fernwick::server {
class Server;
struct Hooks;
}
namespace fernwick::livesync {
class LiveSync;
}
namespace fernwick::recalc {
class Runner;
}
namespace fernwick::mirror {
struct Copies;
}
namespace fernwick::corestate {
class CoreState;
}
namespace fernwick::confirm {
class Registry;
}
namespace fernwick::appbridge {
class Bridge;
}

namespace fernwick::desktop {
class Shell;
}
namespace fernwick::servedhost {
class Host;
}
namespace fernwick::servedmount {
class Mounts;
}
namespace fernwick::servicerun {
class Runner;
}
namespace fernwick::appshost {
class Host;
}
namespace fernwick::hostsync {
struct State;
}
namespace fernwick::svchost {
class Services;
class PageServices;
}
namespace fernwick::flows {
class Site;
class ServedHost;
class Tiers;
class DocumentAsks;
class KeptTokens;
class AIEditAccess;
class KeptCode;
struct AgentSessionHub;
}
namespace fernwick::aitools {
class Service;
}
namespace fernwick::pagecmd {
struct Commands;
}
namespace fernwick::installed {
struct ScriptState;
}

namespace fernwick::hoststate {

class KeptSites;

// One bound listening port: 127.0.0.1 and [::1] (when IPv6 is there) and the
// in-process listener fed by CONNECT tunnels.
struct BoundPort {
  int port = 0;
  std::shared_ptr<http::Listener> v4, v6;
  std::shared_ptr<http::InProcessListener> tunnel;
  // Closes all three.
  void Close();
};

// Who holds a TCP port.
struct PortOwner {
  int pid = 0;
  std::string name;
  bool found = false;
};

// The gate that holds requests while start-up runs.
class HoldGate {
 public:
  // Holds every request from now until Release.
  void Hold();
  // Lets every waiting and later request through; a second call does nothing.
  void Release();
  // Waits while held; false when ctx ended first.
  bool Wait(const base::Context& ctx);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

struct Runtime {
  std::unique_ptr<config::Config> cfg;
  std::unique_ptr<logging::Logger> logger;
  std::unique_ptr<versions::Store> versions;
  // The live sync every single-file site shares (after versions: it uses it).
  std::shared_ptr<livesync::LiveSync> livesync;
  // The hidden recalculation browser every site shares (closed at shutdown).
  std::shared_ptr<recalc::Runner> recalc;
  std::unique_ptr<platform::SingleInstance> si;
  std::string home;
  std::string config_dir;
  std::string agent_token, agent_token_file;
  std::string folder_lock_dir;
  std::string mirror_dir;
  // The offline copies (store, fetcher and routes); null when their folder
  // could not be opened this run.
  std::shared_ptr<mirror::Copies> offline;
  std::string uploads_dir;

  std::atomic<int> port{0};
  BoundPort bound;
  std::unique_ptr<http::Server> http_server;
  std::vector<int> port_candidates;

  // True for a path where nothing may be written or granted.
  std::function<bool(const std::string& path)> guard;

  HoldGate held;
  // The write gate: writes in progress, and whether writes are refused.
  std::atomic<int64_t> writes_in_flight{0};
  // When the last counted write ended (steady clock, ns; 0: none yet).
  std::atomic<int64_t> last_write_end_ns{0};
  std::mutex writes_mu;
  bool writes_closed = false;
  bool writes_closed_for_port = false;  // the drain is for a port change
  // When set, answers whether sync has finished sending (given the limit)
  // in place of the sync service.
  std::function<bool(std::chrono::milliseconds limit)> sync_quiet;

  // Replaceable platform operations; each falls back to the platform's own
  // when unset.
  std::function<base::Result<platform::ConfirmChoice>(const std::string& title, const std::string& message,
                                                      const platform::ConfirmLabels& labels)>
      confirm_port;
  std::function<PortOwner(int port)> port_owner;
  std::function<base::Status(int pid, bool force)> quit_process;
  std::function<int()> random_port;
  std::function<base::Status(const std::string& url)> launch_browser;
  std::function<base::Status(const std::string& path)> reveal;
  std::function<base::Status(const std::string& text)> copy_text;
  std::function<base::Status(const std::string& title, const std::string& body)> notify;
  // The program's own path, which the login item names (unset: the
  // running executable's, update::InstallPath).
  std::function<base::Result<std::string>()> executable;
  // Opens what a page asked for ("document", "folder", "reveal") at its
  // real path.
  std::function<base::Status(const std::string& action, const std::string& path)> open_path;
  // The trust confirmation (title, message, button; true for the button),
  // in place of both native two-button dialogs of the trust operations.
  std::function<base::Result<bool>(const std::string& title, const std::string& message, const std::string& button)>
      confirm_trust;
  // The chooser of one file; unset, the dashboard's file flows cannot
  // choose and fail "unsupported operation".
  std::function<base::Result<platform::FolderChoice>(const std::string& prompt)> choose_file;
  // The folder chooser (unset: the platform's).
  std::function<base::Result<platform::FolderChoice>(const std::string& prompt)> choose_folder;
  // The hidden-answer prompt (unset: the platform's).
  std::function<base::Result<platform::PromptAnswer>(const std::string& title, const std::string& message)>
      prompt_secret;
  // The quit question's dialog.
  std::function<base::Result<platform::ConfirmChoice>(const std::string& title, const std::string& message,
                                                      const platform::ConfirmLabels& labels)>
      confirm_quit;
  // Under the desktop app with no launch_browser replacement: loopback
  // ".localhost" addresses go to the app as "openURL" notices.
  bool shell_forwards_open_url = false;
  // How long such a notice waits for a first event stream (<= 0: 2 s).
  std::chrono::milliseconds shell_open_wait{0};
  // The notices for whoever follows the core's events.
  notices::Hub notices;
  // The sync state (key store, sync.json, held conflicts, history), made
  // once on first use (program/sync).
  std::once_flag sync_once;
  std::shared_ptr<hostsync::State> sync;
  // The state model of the shell core (made at start).
  std::shared_ptr<corestate::CoreState> core;

  // Opens the Recovered changes page's one-time address (default: as
  // launch_browser, else the platform's open).
  std::function<base::Status(const std::string& url)> open_kept_url;

  // Called with each site that dispatch looked up (tests).
  std::function<void(flows::Site&)> after_lookup;

  // Restarting for a new port: replaces the restart itself, and the
  // detached start of the standalone copy (program, arguments), when set.
  std::function<void()> restart_host;
  std::function<base::Status(const std::string& program, const std::vector<std::string>& args)> start_detached;
  // Ends the main loop (the tray's event loop, or the wait for a signal);
  // the main thread then runs the one shutdown. Unset: raises SIGTERM.
  std::function<void()> end_main_loop;
  // Ends the process once an update was handed to its supervisor (unset:
  // as the tray's quit, end_main_loop).
  std::function<void()> quit_for_update;
};

// A former port held after a port change: page visits go on to the current
// port, writes are told where the core went.
struct FormerPort {
  int port = 0;
  std::shared_ptr<http::Server> srv;
};

struct Parked;

struct App {
  App();
  ~App();
  Runtime* rt = nullptr;

  std::mutex mu;  // guards sites, slug allocation, registrations and stopping
  bool stopping = false;
  std::vector<std::shared_ptr<flows::Site>> sites;  // in order of publication

  std::shared_mutex host_mu;  // guards by_slug; written only with mu held too
  std::map<std::string, std::shared_ptr<flows::Site>> by_slug;

  std::once_flag shutdown_once;
  // What the shutdown is doing now ("" when nothing), for its time-out line.
  std::atomic<const char*> shutdown_stage{""};
  bool no_tray = false;
  bool native_grants = false;
  bool shell = false;
  bool autostart = false;
  std::string dialog_advice;
  // A native grant flow of the dashboard is running (at most one at a time).
  std::atomic<bool> grant_open{false};
  bool restarting_for_update = false;
  // An update or a restart for a new port is under way (claimed by
  // compare-and-set, so that the two exclude each other).
  std::atomic<bool> updating{false};
  // Settings saves are held until an installed update's verdict; true until
  // the held saves are released. update_settling: the wait for the verdict
  // has begun (it runs once).
  std::atomic<bool> update_hold{false};
  std::atomic<bool> update_settling{false};
  // The process's exit code once the main loop ends (75: the desktop app
  // starts the core again).
  std::atomic<int> exit_code{0};
  // Former ports this process holds, and the legacy site ports it parks
  // (under mu).
  std::vector<FormerPort> former;
  std::vector<std::shared_ptr<Parked>> parked;
  std::atomic<int64_t> recovered{0};
  base::Context stop_recovered;  // ends the recovered-changes recount
  bool fresh_install = false;    // loading found no settings file

  // Every background task of the host; stopped and joined by the shutdown.
  Background tasks;

  // The tabs' reports of unsaved edits.
  UnsavedReports unsaved;
  // The rate of opens pages ask for.
  OpenLimit page_opens;
  // Document tiers, the questions about unknown documents and the pending
  // questions they wait in under the desktop app (made at start).
  std::shared_ptr<flows::Tiers> tiers;
  std::unique_ptr<confirm::Registry> questions;
  std::shared_ptr<flows::DocumentAsks> document_asks;
  // AI editing's access and consent, and the code an AI edit leaves
  // trusted (made at start with the tiers).
  std::shared_ptr<flows::AIEditAccess> ai_edit;
  std::shared_ptr<flows::KeptCode> kept_code;
  // The AI tools service, made at its first use (none when its record
  // store or scratch folder cannot be used; not tried again).
  std::once_flag ai_tools_once;
  std::shared_ptr<aitools::Service> ai_tools;
  // Kept save permission, published once loaded at start (null before):
  // the store, and what the sites registry asks of it.
  std::shared_ptr<flows::KeptTokens> kept_tokens_store;
  std::atomic<flows::KeptTokens*> kept_tokens{nullptr};
  std::atomic<KeptSites*> kept_sites{nullptr};
  // Gives a site's server the trust flows' hooks (a page's trust request,
  // the answer "trust-folder" to its read question); set at start before
  // the first site is built. Unset, sites take no trust hooks.
  std::function<void(const base::Context& ctx, server::Hooks& h)> fill_trust_hooks;
  // Gives a site's server the hooks of installed apps' documents (their
  // saves and outside edits, an app window's load, the limits of an app
  // from elsewhere); set at start before the first site is built.
  std::function<void(server::Hooks& h)> fill_app_hooks;
  // Asks the app windows to save their pages: the documents of those that
  // did not (set at start; unset, none).
  std::function<std::vector<std::string>()> flush_app_windows;
  // Told after every change of the pending questions (set once at start,
  // before app windows are served; read from any thread).
  std::atomic<std::shared_ptr<const std::function<void()>>> questions_changed;
  // A folder's trust was removed: its legacy port, when one is held, is held
  // again as a revoked one. Set at start; unset, nothing is held again.
  std::function<void(const std::string& folder)> hold_revoked_port;
  // The tickets and sessions of the Recovered changes page.
  PageTickets kept;
  // The served-folder host (none: no served folders); set before serving.
  std::shared_ptr<flows::ServedHost> served;
  // The host of the folders served under their own names and the mounts of
  // this process (none before the listener is bound); the mounts go first.
  std::shared_ptr<servedhost::Host> served_host;
  std::shared_ptr<servedmount::Mounts> mounts;
  // The runner of the live-room service program (none before the served
  // folders start); closed at shutdown before the host.
  std::shared_ptr<servicerun::Runner> service;
  // True once served_host, mounts and service are made, which happens on
  // the main thread after READY: the desktop app's snapshots, gathered on
  // its listener's threads from READY on, look at those three only then.
  std::atomic<bool> served_made{false};
  // The desktop app's private listener and life lines (under --shell-stdin).
  std::shared_ptr<desktop::Shell> shell_host;
  // The host of HTML file apps, made at start in every core (without
  // stores when they could not be opened); none before that.
  std::shared_ptr<appshost::Host> apps;
  // Background services (their manager, power bridges, running-now entries
  // and grants), made with the apps host when its stores open; none while
  // HTML file apps do not run.
  std::shared_ptr<svchost::Services> services;
  // The core's own writes of app documents of the last moments, told apart
  // from outside edits (made at start; none: every change is an edit).

  // The bridge of app windows' calls to their powers (none without stores);
  // made before the windows are served, stopped after them.
  std::shared_ptr<appbridge::Bridge> bridge;
  // The dashboard's server (none: it could not be made); set at start
  // before requests are let through.
  std::shared_ptr<dashboard::Server> dashboard;
  // The agent lane's handler, built at its first request with the port and
  // agent token of that moment, and kept for the life of the process.
  // Commands pages in browser tabs run (made at the first page call), and
  // the hooks the sites and served folders hand page calls to (set at start
  // before the first site is built; unset, pages are offered no commands).
  std::once_flag page_commands_once;
  std::shared_ptr<pagecmd::Commands> page_commands;
  std::function<std::pair<int, std::string>(const base::Context&, const pagecall::Ref&, std::string_view body)>
      page_call;
  std::function<void(const base::Context&, const pagecall::Ref&, const std::function<bool(std::string_view)>&)>
      page_events;
  // Calls of pages in browser tabs to background services (made at the
  // first call), and the hooks the sites and served folders hand them to
  // (set at start; unset, pages are offered no service calls).
  std::once_flag page_services_once;
  std::shared_ptr<svchost::PageServices> page_services;
  std::function<std::pair<int, std::string>(const base::Context&, const pagecall::Ref&, std::string_view body)>
      service_call;
  std::function<void(const base::Context&, const pagecall::Ref&, const std::function<bool(std::string_view)>&)>
      service_events;
  // Whether a page is an active caller of a background service (a stored
  // allow answer covers it or it has a running call): the live relay of
  // its document is then off. Set with the two hooks above.
  std::function<bool(const std::string& path)> service_caller_active;
  // Outside scripts of app pages: the schedule of their checks and the
  // fix offers made (program/installed, made on first use).
  std::once_flag script_state_once;
  std::shared_ptr<installed::ScriptState> script_state;
  std::once_flag lane_once;
  std::function<void(http::ResponseWriter&, http::Request&)> lane;
  // The person's agent conversations: their sources, the transport into
  // them, the bindings store, Send to Agent's limits and the edit turns
  // (made at first use). fill_agent_hooks gives a site's server the agent
  // session hooks; set at start before the first site is built (unset,
  // sites offer no agent sessions).
  std::once_flag agent_hub_once;
  std::shared_ptr<flows::AgentSessionHub> agent_hub;
  std::function<void(server::Hooks& h)> fill_agent_hooks;
  // The version the desktop app's updater has prepared ("" when none);
  // guarded by prepared_mu.
  std::mutex prepared_mu;
  std::string update_prepared;
  // The state of updates shown to the person (the checkers' callbacks,
  // the tray's check, the snapshot's update part).
  UpdateState updates;

  // Where the FAILED line goes under the desktop app (-1: nowhere).
  int failed_fd = -1;

  // Logs through the logger once it exists, else to standard error with the
  // "[fernwick] " prefix.
  void Log(std::string_view line);
  template <typename... Args>
  void Logf(fmt::format_string<Args...> f, Args&&... args) {
    Log(fmt::format(f, std::forward<Args>(args)...));
  }
  // Every notification of the host; ending ctx takes it back.
  base::Status NotifyUser(const std::string& title, const std::string& body,
                          const base::Context& ctx = base::Background());
  // Shows a notification on a background task so that the caller does not
  // wait; a failure is logged as "<failure>: <error>".
  void NoticeLater(std::string title, std::string body, std::string failure);
};

// Saves the settings record after a change (what names the change in the
// failure line).
void SaveConfig(App& a, std::string_view what);

// Writes "[fernwick] " + text + "\n" to standard error (never waiting for a
// reader that does not read).
void Stderr(std::string_view text);

}  // namespace fernwick::hoststate
