#include "core/program/updating/restart.h"

#include <unistd.h>

#include "core/pages/live_sync/livesync.h"
#include "core/program/cli/version.h"
#include "core/program/front/restart_work.h"
#include "core/program/front/write_drain.h"
#include "core/program/sites/unsaved.h"
#include "core/program/trusted/trust_requests.h"
#include "core/program/updating/handoff.h"
#include "core/program/updating/update_facts.h"
#include "core/system/detached/detached.h"
#include "core/updates/state/state.h"
#include "core/updates/swap/apply.h"
#include "core/shell/state/core_state.h"

namespace fernwick::host {

using hoststate::App;

namespace {

using namespace std::chrono_literals;

constexpr auto kSyncWait = 30s;
constexpr auto kSheetFlush = 2s;

void Publish(App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

// The two-button question; false when declined or when no dialog answers.
bool Confirmed(App& a, const std::string& title, const std::string& message) {
  auto yes = flows::ConfirmTrayChange(a, title, message, "Restart anyway");
  if (!yes) a.Logf("Could not ask before the update restart: {}", yes.error().message());
  return yes && *yes;
}

void QuitForUpdate(App& a) {
  if (a.rt->quit_for_update) {
    a.rt->quit_for_update();
  } else {
    EndMainLoop(a);
  }
}

}  // namespace

std::optional<update::Ready> StagedUpdate(App& a) {
  auto exe = update::InstallPath();
  if (!exe) return std::nullopt;
  return update::Waiting(update::UpdatesDir(a.rt->config_dir), client::kVersion, *exe);
}

base::Status RestartForUpdate(App& a, const std::string& version,
                              const std::function<base::Status(const std::string& handoff)>& apply) {
  bool idle = false;
  if (!a.updating.compare_exchange_strong(idle, true)) return base::Fail("an update restart is already under way");
  Publish(a);
  auto fail = [&a](base::Error e) -> base::Status {
    CancelRestart(a);
    Publish(a);
    return std::unexpected(std::move(e));
  };
  if (RunningWork(a) > 0 &&
      !Confirmed(a, "Fernwick",
                 fmt::format("Restart Fernwick now to update to Fernwick {}?\n\nAn AI edit or a program started by an "
                             "HTML file is still running, and restarting stops it.",
                             version))) {
    return fail(base::Error(std::string(kRestartCancelled)));
  }
  if (!flows::ConfirmQuit(a)) return fail(base::Error(std::string(kRestartCancelled)));
  if (!SyncQuietForUpdate(a, kSyncWait) &&
      !Confirmed(a, "Sync is still sending your changes",
                 fmt::format("Fernwick waited for sync to finish before updating to Fernwick {}, and it is still "
                             "working.\n\nRestarting now could bring back a file you just deleted or lose a change "
                             "that is still uploading.",
                             version))) {
    return fail(base::Error(std::string(kRestartCancelled)));
  }
  if (a.rt->livesync) a.rt->livesync->FlushOpenSheets(kSheetFlush);
  if (!WaitQuietTo(a, 0, 500ms, 5s) || !DrainWritesTo(a, 0, 5s)) return fail(base::Error("requests were still in flight"));
  std::string handoff = HandoffPath(a.rt->config_dir);
  if (auto st = WriteUpdateHandoff(a, handoff, version); !st) {
    RemoveUpdateHandoff(a, handoff);
    return fail(base::Error("write the session handoff: " + st.error().message()));
  }
  if (auto st = apply(handoff); !st) {
    RemoveUpdateHandoff(a, handoff);
    return fail(st.error());
  }
  return base::Ok();
}

void ClickApplyUpdate(App& a, const std::string& version, const std::string& staged_path,
                      const std::string& install_path) {
  auto st = RestartForUpdate(a, version, [&](const std::string& handoff) -> base::Status {
    update::ApplyParams p;
    p.dir = update::UpdatesDir(a.rt->config_dir);
    p.from = client::kVersion;
    p.to = version;
    p.install_path = install_path;
    p.staged_path = staged_path;
    p.old_pid = ::getpid();
    p.handoff_path = handoff;
    TRY(update::Apply(p));
    a.Logf("Restarting to finish the update to v{}", version);
    QuitForUpdate(a);
    return base::Ok();
  });
  if (!st && st.error().message() != kRestartCancelled) ReportRestartFailure(a, version, st.error());
}

void ReportRestartFailure(App& a, const std::string& version, const base::Error& err) {
  a.Logf("Update to v{} not applied, still running v{}: {}", version, client::kVersion, err.message());
  a.NoticeLater("Fernwick",
                fmt::format("Fernwick could not restart into {} just now, so it is still running {}. Try Restart to "
                            "update again in a moment.",
                            version, client::kVersion),
                "Could not show the update notice");
}

std::optional<std::string> ApplyStagedNow(App& a, const std::string& version) {
  std::string ready;
  std::function<void()> apply;
  {
    std::lock_guard lk(a.updates.mu);
    ready = a.updates.ready;
    apply = a.updates.url.empty() ? a.updates.apply : nullptr;
  }
  if (!ready.empty() && apply) {
    if (ready != version) return fmt::format("refused the update Fernwick has downloaded is v{}, not v{}", ready, version);
    apply();
    return "accepted";
  }
  // Staged by an earlier check whose core did not restart into it.
  auto staged = StagedUpdate(a);
  if (!staged) return std::nullopt;
  if (staged->version != version) {
    return fmt::format("refused the update Fernwick has downloaded is v{}, not v{}", staged->version, version);
  }
  auto exe = update::InstallPath();
  if (!exe) return std::nullopt;
  bool started = a.tasks.Go("restarting into the update", [&a, r = *staged, install = *exe](const base::Context&) {
    ClickApplyUpdate(a, r.version, r.staged_path, install);
  });
  if (!started) return "refused the core is stopping";
  return "accepted";
}

}  // namespace fernwick::host
