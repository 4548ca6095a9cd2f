#include "core/program/updating/restart.h"

#include <unistd.h>

#include "core/program/cli/version.h"
#include "core/program/front/write_drain.h"
#include "core/program/updating/handoff.h"
#include "core/system/detached/detached.h"
#include "core/updates/feed/version.h"
#include "core/updates/state/state.h"
#include "core/updates/swap/apply.h"
#include "core/updates/swap/paths.h"
#include "lib/base/quote.h"

namespace fernwick::host {

using hoststate::App;

namespace {

using namespace std::chrono_literals;

}  // namespace

std::string SelfUpdateOff(App& a) {
  if (a.no_tray) return "Fernwick is running without its tray";
  if (!update::IsStrictVersion(client::kVersion)) {
    return fmt::format("version {} is not a release version", base::Quote(client::kVersion));
  }
  if (client::FeedKeys().empty()) return "no feed signing key is built in";
  auto exe = update::InstallPath();
  if (!exe) return exe.error().message();
  if (auto st = update::CheckWritable(*exe); !st) return st.error().message();
  return "";
}

std::optional<update::Ready> StagedUpdate(App& a) {
  auto exe = update::InstallPath();
  if (!exe) return std::nullopt;
  return update::Waiting(update::UpdatesDir(a.rt->config_dir), client::kVersion, *exe);
}

base::Status RestartForUpdate(App& a, const update::Ready& ready) {
  bool idle = false;
  if (!a.updating.compare_exchange_strong(idle, true)) return base::Fail("an update restart is already under way");
  auto fail = [&a](base::Error e) -> base::Status {
    CancelRestart(a);
    return std::unexpected(std::move(e));
  };
  if (!WaitQuietTo(a, 0, 500ms, 5s) || !DrainWritesTo(a, 0, 5s)) return fail(base::Error("requests were still in flight"));
  auto exe = update::InstallPath();
  if (!exe) return fail(exe.error());
  std::string handoff = HandoffPath(a.rt->config_dir);
  if (auto st = WriteUpdateHandoff(a, handoff, ready.version); !st) {
    RemoveUpdateHandoff(a, handoff);
    return fail(base::Error("write the session handoff: " + st.error().message()));
  }
  update::ApplyParams p;
  p.dir = update::UpdatesDir(a.rt->config_dir);
  p.from = client::kVersion;
  p.to = ready.version;
  p.install_path = *exe;
  p.staged_path = ready.staged_path;
  p.old_pid = ::getpid();
  p.handoff_path = handoff;
  if (auto st = update::Apply(p); !st) {
    RemoveUpdateHandoff(a, handoff);
    return fail(st.error());
  }
  a.Logf("Restarting to finish the update to v{}", ready.version);
  EndMainLoop(a);
  return base::Ok();
}

std::optional<std::string> ApplyStagedNow(App& a, const std::string& version) {
  auto ready = StagedUpdate(a);
  if (!ready) return std::nullopt;
  if (ready->version != version) {
    return fmt::format("refused the update Fernwick has downloaded is v{}, not v{}", ready->version, version);
  }
  bool started = a.tasks.Go("restarting into the update", [&a, r = *ready](const base::Context&) {
    if (auto st = RestartForUpdate(a, r); !st) {
      a.Logf("Update to v{} not applied, still running v{}: {}", r.version, client::kVersion, st.error().message());
    }
  });
  if (!started) return "refused the core is stopping";
  return "accepted";
}

}  // namespace fernwick::host
