#include "core/program/updating/shell_update.h"

#include <unistd.h>

#include "core/pages/live_sync/livesync.h"
#include "core/program/cli/update_now.h"
#include "core/program/cli/version.h"
#include "core/program/front/restart_work.h"
#include "core/program/front/write_drain.h"
#include "core/program/sites/unsaved.h"
#include "core/program/updating/handoff.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/detached/detached.h"
#include "core/updates/state/state.h"
#include "core/updates/swap/bundle.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::host {

using hoststate::App;

namespace {

namespace fp = base::filepath;
using namespace std::chrono_literals;

// The last element of a path, trailing slashes not counting.
std::string Base(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return fp::Base(p);
}

std::string Dir(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return fp::Dir(p);
}

std::string UnsavedAnswer(const std::vector<std::string>& lines) {
  json::Value list = json::Value::MakeArray();
  for (const std::string& l : lines) list.Append(json::Value(l));
  auto text = json::Write(list);
  if (!text) return "failed unsaved";
  return "refused unsaved " + *text;
}

}  // namespace

std::optional<std::string> AppBundleFor(const std::string& program) {
  std::string a = Dir(program), b = Dir(a), c = Dir(b);
  if (Base(a) != "MacOS" || Base(b) != "Contents") return std::nullopt;
  std::string name = Base(c);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.substr(dot) != ".app") return std::nullopt;
  return c;
}

std::string PrepareShellUpdate(App& a, const std::string& version, int64_t pid, bool quit, bool force) {
  if (!a.shell) return "failed not-shell";
  if (pid != static_cast<int64_t>(::getppid())) return "failed bad-pid";
  if (!client::ValidUpdateVersion(version)) return "failed bad-version";
  auto exe = update::InstallPath();
  if (!exe) return "failed not-in-bundle";
  auto bundle = AppBundleFor(*exe);
  if (!bundle) return "failed not-in-bundle";
  bool idle = false;
  if (!a.updating.compare_exchange_strong(idle, true)) return "failed busy";
  auto refuse = [&a](std::string answer) {
    CancelRestart(a);
    return answer;
  };
  if (!force) {
    if (RunningWork(a) > 0) return refuse("refused running-work");
    auto [lines, ok] = flows::UnsavedBeforeQuit(a);
    if (!ok) return refuse(UnsavedAnswer(lines));
  }
  if (a.rt->livesync) a.rt->livesync->FlushOpenSheets(2s);
  if (!WaitQuietTo(a, 0, 500ms, 5s) || !DrainWritesTo(a, 0, 5s)) return refuse("failed busy");
  std::string handoff = HandoffPath(a.rt->config_dir);
  if (!quit) {
    if (auto st = WriteUpdateHandoff(a, handoff, version); !st) {
      RemoveUpdateHandoff(a, handoff);
      return refuse("failed handoff");
    }
  }
  update::BundleUpdateParams p;
  p.from = client::kVersion;
  p.to = version;
  p.bundle = *bundle;
  p.executable = fp::Join(*bundle, "Contents/MacOS/fernwick");
  p.helpers = {"Contents/MacOS/fernwick-host"};
  p.old_pid = static_cast<pid_t>(pid);
  p.handoff_path = quit ? "" : handoff;
  p.quit = quit;
  // From here on writes stay closed and updating set until the process
  // ends or an abort comes.
  auto st = update::BeginBundleUpdate(update::UpdatesDir(a.rt->config_dir), p);
  if (!st) {
    a.Logf("Installing v{} without recovery: {}", version, st.error().message());
    return "prepared -";
  }
  a.Logf("Recovery for v{} runs from {}", version, st->previous_path);
  return "prepared " + st->txid;
}

std::string AbortShellUpdate(App& a, const std::string& txid) {
  if (!a.shell) return "failed not-shell";
  std::string handoff = HandoffPath(a.rt->config_dir);
  (void)::unlink(handoff.c_str());
  std::string dir = update::UpdatesDir(a.rt->config_dir);
  if (txid != "-") (void)update::ClearState(dir, txid);
  (void)base::RemoveAll(fp::Join(dir, "previous"));
  CancelRestart(a);
  if (a.rt->core) a.rt->core->Changed();
  return "aborted";
}

std::string ShellUpdateStatus(App& a) {
  if (a.rt->cfg->SelfUpdateOff()) return R"(off config sets "updates": "off")";
  auto st = update::ReadState(update::UpdatesDir(a.rt->config_dir));
  if (!st || !*st || !(*st)->failed) return "ok";
  return fmt::format("failed {} {}", (*st)->failed->version, (*st)->failed->reason);
}

}  // namespace fernwick::host
