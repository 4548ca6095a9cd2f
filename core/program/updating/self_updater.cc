#include "core/program/updating/self_updater.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/program/cli/version.h"
#include "core/program/updating/restart.h"
#include "core/program/updating/update_facts.h"
#include "core/system/config/config.h"
#include "core/system/detached/detached.h"
#include "core/updates/feed/release_info.h"
#include "core/updates/feed/updater.h"
#include "core/updates/feed/version.h"
#include "core/updates/state/state.h"
#include "core/updates/swap/paths.h"
#include "lib/base/quote.h"

namespace fernwick::host {

using hoststate::App;

namespace {

std::string FromEnv(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

std::shared_ptr<base::Chan<bool>> NewCheckQueue(App& a) {
  auto q = std::make_shared<base::Chan<bool>>(1);
  std::lock_guard lk(a.updates.mu);
  a.updates.check_now = q;
  return q;
}

void KeepOff(App& a, const std::string& why) {
  std::lock_guard lk(a.updates.mu);
  a.updates.gate_known = true;
  a.updates.off = why;
}

}  // namespace

base::Status SelfUpdateGate(std::string_view channel, std::string_view version, std::string_view os, bool has_key,
                            const std::string& install_path,
                            const std::function<base::Status(const std::string&)>& writable) {
  if (channel.empty()) return base::Fail("this build has no update channel");
  if (!update::IsStrictVersion(version)) {
    return base::Fail(fmt::format("version {} is not a release version", base::Quote(version)));
  }
  if (os != "windows" && os != "linux") return base::Fail(fmt::format("the self-updater runs on Windows and Linux, not {}", os));
  if (!has_key) return base::Fail("no feed signing key is built in");
  return writable(install_path);
}

base::Result<std::string> SelfUpdateInstallPath(App& a) {
  // A core under the desktop app has no tray of its own, yet updates when
  // its app asks; --no-tray alone keeps it from updating.
  if (a.no_tray && !a.shell) return base::Fail("Fernwick is running without its tray");
  auto exe = TRY(update::InstallPath());
  TRY(SelfUpdateGate(kChannel, client::kVersion, "linux", !client::FeedKeys().empty(), exe,
                     [](const std::string& p) { return update::CheckWritable(p); }));
  return exe;
}

std::string UpdateOffReason(App& a) {
  {
    std::lock_guard lk(a.updates.mu);
    if (a.updates.gate_known) return a.updates.off;
  }
  auto exe = SelfUpdateInstallPath(a);
  return exe ? "" : exe.error().message();
}

bool StartSelfUpdater(App& a) {
  auto exe = SelfUpdateInstallPath(a);
  if (!exe) {
    a.Logf("Self-update is off: {}", exe.error().message());
    KeepOff(a, exe.error().message());
    return false;
  }
  auto u = std::make_shared<update::Updater>();
  u->feed_url = FromEnv("FERNWICK_UPDATE_FEED", kFeedURL);
  u->keys = client::FeedKeys();
  u->client = std::make_shared<http::Client>();
  u->current = client::kVersion;
  u->os = "linux";
  u->arch = "amd64";
  u->dir = update::UpdatesDir(a.rt->config_dir);
  u->install_path = *exe;
  u->logf = [&a](std::string_view line) { a.Log(line); };
  // Under the desktop app, checks run only when the app asks.
  u->automatic = [&a] { return !a.shell && !a.rt->cfg->SelfUpdateOff(); };
  a.Logf("Self-update is on, checking {}", u->feed_url);
  KeepOff(a, "");
  u->check_now = NewCheckQueue(a);
  u->checking = [&a](bool on) { SetUpdateChecking(a, on); };
  u->found = [&a](const std::string& v) { SetUpdateDownloading(a, v); };
  u->checked = [&a](const update::CheckResult& r) {
    UpdateChecked(a, r.found, r.err ? std::optional<std::string>(r.err->message()) : std::nullopt);
  };
  std::string install = *exe;
  bool started = a.tasks.Go("self-updater", [&a, u, install](const base::Context& stop) {
    u->Run(stop, [&a, install](const update::Ready& r) {
      SetUpdateReady(a, r.version, "", [&a, r, install] {
        if (!a.tasks.Go("restarting into the update",
                        [&a, r, install](const base::Context&) { ClickApplyUpdate(a, r.version, r.staged_path, install); })) {
          a.Log("Could not start the restart into the update");
        }
      });
    });
  });
  if (!started) a.Log("Could not start the self-updater");
  return started;
}

void CheckForUpdateLink(App& a, const base::Context& stop) {
  auto queue = NewCheckQueue(a);
  std::string url = FromEnv("FERNWICK_RELEASE_INFO", kReleaseInfoURL);
  http::Client client;
  bool first = !a.rt->cfg->SelfUpdateOff();
  for (;;) {
    if (!first && !queue->Recv(stop)) return;
    first = false;
    if (stop.Done()) return;
    SetUpdateChecking(a, true);
    auto got = update::Check(client, client::kVersion, url, stop);
    std::string found;
    if (got && *got) {
      found = (*got)->latest;
      SetUpdateReady(a, found, (*got)->url, nullptr);
    }
    SetUpdateChecking(a, false);
    if (!got) a.Logf("Could not check the release information: {}", got.error().message());
    UpdateChecked(a, found, got ? std::nullopt : std::optional<std::string>(got.error().message()));
    if (!found.empty()) {
      a.Logf("Update available: v{} at {}", found, (*got)->url);
      return;
    }
  }
}

}  // namespace fernwick::host
