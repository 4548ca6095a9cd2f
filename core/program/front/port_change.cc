#include "core/program/front/port_change.h"
#include "core/program/installed/open_app.h"

#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/shell/planner/refusals.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/program/front/listener.h"
#include "core/program/sites/origins.h"
#include "core/program/sites/unsaved.h"
#include "core/program/front/write_drain.h"
#include "core/program/front/restart_work.h"
#include "core/pages/live_sync/livesync.h"
#include "core/pages/site/guards.h"
#include "core/system/detached/detached.h"
#include "lib/http/json_answer.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"
#include "lib/http/url.h"
#include "lib/json/writer.h"

namespace fernwick::host {

using flows::OwnsOrigin;
using flows::UnsavedDocuments;
using hoststate::App;
using hoststate::FormerPort;
using hoststate::IsFormerPort;
using hoststate::Runtime;

namespace {

using namespace std::chrono_literals;

constexpr auto kSyncQuiet = 5s;
constexpr auto kFlushSheets = 2s;
constexpr auto kWritesQuiet = 500ms;
constexpr auto kWritesWait = 5s;
constexpr auto kWritesDrain = 5s;

shellapi::Refusal Refusal(App& a, std::string_view code) { return appcore::Refuse(code, a.rt->core->OS()); }

// The restart's go-ahead: the restart's task is started before anything is
// closed or saved (so that a full task set refuses the move while all is
// still open) and waits here until the move is decided.
class RestartGo {
 public:
  void Decide(bool go) {
    {
      std::lock_guard lk(mu_);
      decided_ = go;
    }
    cv_.notify_all();
  }
  // Waits for the decision or for stop; true to restart.
  static bool Wait(const std::shared_ptr<RestartGo>& self, const base::Context& stop) {
    uint64_t id = stop.OnDone([self] {
      {
        std::lock_guard lk(self->mu_);
        self->stopped_ = true;
      }
      self->cv_.notify_all();
    });
    bool go = false;
    {
      std::unique_lock lk(self->mu_);
      self->cv_.wait(lk, [&] { return self->decided_.has_value() || self->stopped_; });
      go = self->decided_.value_or(false) && !self->stopped_;
    }
    stop.RemoveOnDone(id);
    return go;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<bool> decided_;
  bool stopped_ = false;
};

}  // namespace

std::vector<std::string> WorkARestartStops(App& a) {
  std::vector<std::string> running;
  if (RunningWork(a) > 0) running.push_back("work");
  if (!SyncQuietForUpdate(a, kSyncQuiet)) running.push_back("sync");
  return running;
}

std::vector<std::string> PortRestartArgs(int pid, bool tray_less) {
  return {"--after-pid=" + std::to_string(pid), tray_less ? "--no-tray" : "--open-dashboard=/settings/advanced"};
}

std::optional<shellapi::Refusal> SetPort(App& a, const base::Context&, int port, bool restart_anyway) {
  Runtime& rt = *a.rt;
  auto invalid = [&](std::string_view code) {
    shellapi::Refusal r = Refusal(a, code);
    r.field = "port";
    return r;
  };
  if (RetiredPort(port)) return invalid("port-invalid");
  if (!IsFormerPort(a, port)) {
    auto probe = BindLoopback(port);
    if (!probe) {
      shellapi::Refusal r = invalid("port-taken");
      r.text = appcore::RefusalMessage(shellapi::Refusal::Of("port-taken"), rt.core->OS(), std::to_string(port));
      return r;
    }
    probe->Close();
  }
  auto unsaved = [&]() -> std::optional<shellapi::Refusal> {
    auto [lines, answered] = UnsavedDocuments(a);
    if (answered && lines.empty()) return std::nullopt;
    shellapi::Refusal r = Refusal(a, "port-unsaved");
    r.documents = lines;
    return r;
  };
  if (auto r = unsaved()) return r;
  if (restart_anyway) {
    (void)SyncQuietForUpdate(a, kSyncQuiet);
  } else if (auto running = WorkARestartStops(a); !running.empty()) {
    shellapi::Refusal r = Refusal(a, "restart-stops-work");
    r.running = running;
    r.text =
        "Changing the port restarts Fernwick and stops any running AI edit, Ask AI request, command or sync. Wait a "
        "moment or choose Restart anyway.";
    return r;
  }
  // While an update is being judged, settings saves are held until its
  // verdict: a port saved now would not reach config.json before the
  // restart, and the core would come back on the old port.
  if (a.update_hold.load()) {
    a.Log("Not moving to another port while an update is being judged; try again in a moment");
    return Refusal(a, "still-running");
  }
  bool idle = false;
  if (!a.updating.compare_exchange_strong(idle, true)) return Refusal(a, "still-running");
  auto go = std::make_shared<RestartGo>();
  bool started = a.tasks.Go("restart for the new port", [&a, go](const base::Context& stop) {
    if (!RestartGo::Wait(go, stop)) return;
    installed::SaveAppWindowsBeforeRestart(a);
    if (a.rt->restart_host) {
      a.rt->restart_host();
    } else {
      RestartForPort(a);
    }
  });
  if (!started) {
    a.updating = false;
    a.Log("Not moving to another port: too many background tasks are running, or the host is stopping");
    return Refusal(a, "still-running");
  }
  if (rt.livesync) rt.livesync->FlushOpenSheets(kFlushSheets);
  if (auto r = unsaved()) {
    go->Decide(false);
    a.updating = false;
    return r;
  }
  {
    std::lock_guard lk(rt.writes_mu);
    rt.writes_closed_for_port = true;
  }
  // Actions reach the core through the desktop app's private listener, never
  // through the write gate: none of the writes in flight is this one.
  const int64_t own = 0;
  if (!WaitQuietTo(a, own, kWritesQuiet, kWritesWait) || !DrainWritesTo(a, own, kWritesDrain)) {
    go->Decide(false);
    CancelRestart(a);
    return Refusal(a, "still-running");
  }
  int64_t old_port = rt.cfg->Port();
  auto old_former = rt.cfg->FormerPortList();
  rt.cfg->MovePort(port);
  if (auto st = rt.cfg->Save(); !st) {
    rt.cfg->RestorePort(old_port, old_former);
    go->Decide(false);
    CancelRestart(a);
    a.Logf("Could not save the new port {}: {}", port, st.error().message());
    return Refusal(a, "failed");
  }
  a.Logf("Moving from port {} to {}; restarting", rt.port.load(), port);
  go->Decide(true);
  return std::nullopt;
}

void RestartForPort(App& a) {
  Runtime& rt = *a.rt;
  if (!a.shell) {
    auto exe = update::InstallPath();
    base::Status st = exe ? base::Ok() : base::Status(std::unexpected(exe.error()));
    if (exe) {
      std::vector<std::string> args = PortRestartArgs(static_cast<int>(::getpid()), a.no_tray);
      st = rt.start_detached ? rt.start_detached(*exe, args) : update::StartDetached(*exe, args);
    }
    if (!st) {
      CancelRestart(a);
      a.Logf("Could not restart for the new port: {}", st.error().message());
      auto shown = a.NotifyUser("Fernwick",
                                "Fernwick saved the new port, though it could not restart on its own. Quit and reopen "
                                "Fernwick to use the new port.");
      if (!shown) a.Logf("Could not show the port notice: {}", shown.error().message());
      return;
    }
  }
  a.exit_code = a.shell ? 75 : 0;
  EndMainLoop(a);
}

http::Handler FormerPortHandler(App& a) {
  return [&a](http::ResponseWriter& w, http::Request& r) {
    w.header().Set("Cache-Control", "no-store");
    auto hp = http::SplitHostPort(r.host);
    if (!hp || !OwnsOrigin(a, r.host)) {
      http::Error(w, "Forbidden", 403);
      return;
    }
    std::string base = "http://" + http::JoinHostPort(hp->first, std::to_string(a.rt->port.load()));
    auto owner = [&a](const std::string& h) { return OwnsOrigin(a, h); };
    if ((r.method == "GET" || r.method == "HEAD") && server::EligibleNavigation(r, owner)) {
      w.header().Set("Referrer-Policy", "strict-origin");
      w.header().Set("Location", base + r.target);
      w.WriteHeader(302);
      return;
    }
    w.header().Set("Referrer-Policy", "no-referrer");
    w.header().Set("Content-Type", "application/json");
    w.WriteHeader(409);
    (void)w.Write("{\"code\":\"port-moved\",\"msg\":" +
                  json::Quoted("Fernwick moved to " + base +
                         "/. Copy any new edits, then reload this page to open it at the new address.", true) +
                  ",\"to\":" + json::Quoted(base + r.target, true) + "}\n");
  };
}

void StartFormerPorts(App& a) {
  Runtime& rt = *a.rt;
  auto ports = rt.cfg->FormerPortList();
  if (!ports) return;
  int current = rt.port.load();
  for (int64_t p : *ports) {
    if (p == current || p <= 0 || p > 65535) continue;
    int port = static_cast<int>(p);
    auto l = http::ListenLoopback(port);
    if (!l) {
      a.Logf("Former port {} is taken; not forwarding it: {}", port, l.error().message());
      continue;
    }
    http::ServerOptions opts;
    opts.handler = FormerPortHandler(a);
    opts.read_header_timeout = 10s;
    opts.read_timeout = 30s;
    opts.write_timeout = 30s;
    opts.idle_timeout = 60s;
    opts.log = [&a](std::string_view line) { a.Log(line); };
    opts.serve_error = [&a](std::string_view addr, const base::Error& err) {
      a.Logf("Former port listener error on {}: {}", addr, err.message());
    };
    auto srv = std::make_shared<http::Server>(std::move(opts));
    {
      std::lock_guard lk(a.mu);
      a.former.push_back({port, srv});
    }
    srv->Serve(WrapPeerListener(a, l->v4));
    if (l->v6) srv->Serve(WrapPeerListener(a, l->v6));
    a.Logf("Holding former port {}; page visits go on to port {}", port, current);
  }
}

void CloseFormerPorts(App& a) {
  std::vector<FormerPort> former;
  {
    std::lock_guard lk(a.mu);
    former = a.former;
  }
  for (FormerPort& f : former) {
    if (auto st = f.srv->Shutdown(std::chrono::steady_clock::now() + 1s); !st) f.srv->Close();
  }
}

}  // namespace fernwick::host
