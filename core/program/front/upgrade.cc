#include "core/program/front/upgrade.h"

#include "core/program/front/served.h"

#include <unistd.h>

#include <algorithm>

#include "core/shell/planner/refusals.h"
#include "core/program/cli/version.h"
#include "core/shell/state/core_state.h"
#include "core/program/sites/sites.h"
#include "core/system/platform/folder_identity.h"
#include "core/updates/state/state.h"
#include "core/system/detached/detached.h"
#include "core/updates/swap/finish.h"
#include "core/updates/swap/settle.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::host {

using flows::kDashboardHost;
using hoststate::App;
using hoststate::Runtime;
using hoststate::Stderr;

namespace fp = base::filepath;
namespace {

using namespace std::chrono_literals;

constexpr auto kVerdictPoll = 250ms;
constexpr int kVerdictPolls = 40;

}  // namespace

bool RepinTrustedFolders(App& a) {
  bool changed = false;
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (tf.Identity.empty()) continue;
    auto m = platform::MatchDirIdentity(tf.Path, tf.Identity, a.rt->home);
    if (!m.match || m.current.empty() || m.current == tf.Identity) continue;
    a.rt->cfg->SetTrustedIdentity(tf.Path, m.current);
    a.Logf("Re-pinned trusted folder {} to its current fingerprint", tf.Path);
    changed = true;
  }
  return changed;
}

void FinishUpgrade(App& a, const config::Result& loaded) {
  Runtime& rt = *a.rt;
  if (loaded.DroppedHelperPrograms > 0 || loaded.DroppedHelperDecisions > 0) {
    a.Logf("Helper config normalization dropped records: programs={} decisions={}", loaded.DroppedHelperPrograms,
           loaded.DroppedHelperDecisions);
  }
  bool repinned = RepinTrustedFolders(a);
  bool reset = rt.cfg->ResetAppsSwitchOnce();
  if (loaded.PromotedLegacy || loaded.PinnedIdentities || loaded.AssignedFolderIDs || loaded.MovedFirstSite ||
      loaded.MarkedFirstSiteOrigin || repinned || reset) {
    if (auto st = rt.cfg->Save(); !st) a.Logf("Could not persist the upgraded config: {}", st.error().message());
  }
  if (loaded.PromotedLegacy) a.Log("Promoted legacy read-only trusted folders to trusted folders");
  if (loaded.PinnedIdentities) a.Log("Pinned trusted folders that were recorded without an identity fingerprint");
  if (loaded.AssignedFolderIDs) a.Log("Gave trusted folders the id each one keeps");
  if (loaded.MovedFirstSite) {
    std::string key = rt.cfg->MovedFirstSiteKey();
    a.Logf("Moved {} from {} to {}.localhost: the old address is the dashboard's now", key, kDashboardHost,
           rt.cfg->SiteSlug(key));
  }
  if (loaded.MarkedFirstSiteOrigin) {
    a.Logf("The dashboard clears what a site stored at {}, once in each browser", kDashboardHost);
  }
  std::string profile = fp::Join(rt.config_dir, "chrome-profile");
  if (loaded.HadAppMode && base::Exists(profile)) {
    if (auto st = base::RemoveAll(profile); !st) {
      a.Logf("Could not remove the old App Mode profile at {}: {}", profile, st.error().message());
    } else {
      a.Logf("Removed the old App Mode browser profile at {}", profile);
      a.NoticeLater("Fernwick",
                    "Fernwick now always opens files in your normal browser, so App Mode is gone.\n\nIts separate "
                    "browser profile has been removed. If a page saved anything in that profile's own storage, it is "
                    "no longer available.",
                    "Could not notify about the removed App Mode profile");
    }
  }
}

namespace {

// Gives an update whose supervisor ended before its verdict one now, when
// this start can tell it.
void SettleLeftUpdate(const std::string& dir) {
  auto exe = update::InstallPath();
  if (auto verdict = update::SettleUnsupervised(dir, client::kVersion, exe.value_or("")); verdict) {
    Stderr(fmt::format("The update its supervisor left without a verdict is settled: {}", *verdict));
  }
}

}  // namespace

void MarkUpdateHealth(const std::string& config_dir, const std::string& phase) {
  if (config_dir.empty()) return;
  const std::string dir = update::UpdatesDir(config_dir);
  // At start before "started" replaces the health of an earlier run that
  // served; once serving, with this run's own.
  if (phase == "started") SettleLeftUpdate(dir);
  if (auto st = update::MarkHealth(dir, client::kVersion, phase); !st) {
    Stderr(fmt::format("Could not report update health ({}): {}", phase, st.error().message()));
  }
  if (phase == "serving") SettleLeftUpdate(dir);
}

void HoldSavesWhileUnjudged(App& a) {
  if (!update::Unjudged(update::UpdatesDir(a.rt->config_dir))) return;
  a.rt->cfg->HoldSaves();
  a.update_hold = true;
  a.Log("An update is being judged; config changes wait for its verdict");
}

bool ChangesSettings(std::string_view type) {
  static constexpr std::string_view kTypes[] = {
      "aiEdit.setCustom", "aiEdit.setEffort",    "aiEdit.setModel",     "apps.setDanger",   "folder.merge",
      "folder.relink",    "folder.serve",        "folder.setShared",    "folder.stopServing", "folder.stopTrusting",
      "folder.trust",     "prefs.set",           "request.answer"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

std::optional<shellapi::Refusal> RefuseWhileUpdateJudged(App& a, std::string_view type) {
  if (!a.update_hold.load() || !ChangesSettings(type)) return std::nullopt;
  a.Logf("Not doing {} while an update is being judged: its settings change could be dropped; try again in a moment",
         type);
  return appcore::Refuse("still-running", a.rt->core ? a.rt->core->OS() : "linux");
}

void SettleUpgradeSave(App& a, const base::Context& stop) {
  Runtime& rt = *a.rt;
  // Nothing held, or the wait has begun already. The hold stands until the
  // saves are released: a change answered during the wait would be
  // dropped with them.
  if (!a.update_hold.load() || a.update_settling.exchange(true)) return;
  std::string dir = update::UpdatesDir(rt.config_dir);
  a.Log("Waiting for the update's verdict before writing config changes");
  for (int i = 0; i < kVerdictPolls && update::Unjudged(dir); i++) {
    if (stop.WaitFor(kVerdictPoll)) break;
  }
  auto st = update::ReadState(dir);
  if (!st) a.Logf("Could not read the update state: {}", st.error().message());
  std::string phase = st && *st ? (*st)->phase : "";
  bool write = phase != "rolledBack" && phase != "applying";
  auto released = rt.cfg->ReleaseSaves(write);
  a.update_hold = false;
  if (!released) a.Logf("config save after the update verdict failed: {}", released.error().message());
  if (!write) {
    a.Logf("The update was not confirmed ({}); config changes made while it was judged are dropped",
           phase.empty() ? "no verdict" : phase);
    return;
  }
  if (!released) return;
  a.Logf("The update's verdict is {}; config changes made while it was judged are written",
         phase.empty() ? "gone" : phase);
  PruneCarriedService(a);
  std::string handoff = fp::Join(rt.config_dir, "update-handoff.json");
  if (::unlink(handoff.c_str()) != 0 && errno != ENOENT) {
    a.Logf("Could not delete the update handoff {}: {}", handoff, base::Error::FromErrno("remove", errno).message());
  }
}

int RunFinishUpdate() {
  auto dir = config::Dir();
  if (!dir) {
    Stderr("Error resolving config dir: " + dir.error().message());
    return 1;
  }
  if (auto st = update::FinishUpdate(update::UpdatesDir(*dir)); !st) {
    Stderr("Update not finished: " + st.error().message());
    return 1;
  }
  return 0;
}

}  // namespace fernwick::host
