#include "core/program/front/workspace.h"

#include <unistd.h>

#include "core/system/config/config.h"
#include "core/shell/state/core_state.h"
#include "core/system/platform/app_data_dir.h"
#include "core/served/mounts/mounts.h"
#include "core/pages/session/paths.h"
#include "core/history/versions/store.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::host {

using hoststate::App;
using hoststate::SaveConfig;

namespace fp = base::filepath;

namespace {

constexpr auto kRecountEvery = std::chrono::seconds(30);

// Serves the default folder under its name; a refusal is an error here.
base::Status ServeFolderNamed(App& a, const std::string& path, const std::string& name) {
  if (!a.mounts) return base::Fail("served folders are not available");
  servedmount::Outcome out = a.mounts->ServeFolderNamed(path, name);
  if (out.error) return std::unexpected(*out.error);
  if (out.refusal) return base::Fail("refused " + out.refusal->code);
  a.Logf("Serving folder {} at {}", out.entry.Path, a.mounts->Address(out.entry));
  return base::Ok();
}

}  // namespace

std::string AppDataDir(App& a) {
  auto dir = platform::AppDataDir();
  if (dir) return *dir;
  a.Logf("Could not resolve the data folder: {}", dir.error().message());
  return fp::Join(a.rt->home, ".local", "share", "fernwick");
}

void MigrateDataDir(App& a) {
  auto legacy = platform::LegacyAppDataDir();
  auto data = platform::AppDataDir();
  if (!legacy || !data || *legacy == *data || !base::IsDir(*legacy)) return;
  config::Config& cfg = *a.rt->cfg;
  // A folder the person trusts or serves stays where the settings name it.
  auto named = [&](const std::string& folder) {
    for (const auto& tf : cfg.TrustedFolderList()) {
      if (server::session::EqualOrUnder(tf.Path, folder) || server::session::EqualOrUnder(folder, tf.Path)) return true;
    }
    for (const auto& sf : cfg.ServedFolderList()) {
      if (server::session::EqualOrUnder(sf.Path, folder) || server::session::EqualOrUnder(folder, sf.Path)) return true;
    }
    return false;
  };
  for (const char* name : {"uploads", "workspace"}) {
    std::string from = fp::Join(*legacy, name), to = fp::Join(*data, name);
    auto info = base::Lstat(from);
    if (!info || !info->is_dir) continue;
    if (named(from)) {
      a.Logf("Kept {} where it is: the settings name it", from);
      continue;
    }
    if (auto st = base::MkdirAll(*data, 0755); !st) {
      a.Logf("Could not move {} to {}: {}", from, to, st.error().message());
      continue;
    }
    if (auto st = base::RenameNoReplace(from, to); !st) {
      a.Logf("Could not move {} to {}: {}", from, to, st.error().message());
      continue;
    }
    a.Logf("Moved {} to {}", from, to);
  }
  ::rmdir(legacy->c_str());  // only when nothing else is left in it
}

void SeedDefaultPlayground(App& a) {
  config::Config& cfg = *a.rt->cfg;
  if (!a.fresh_install && base::Getenv("FERNWICK_CANDIDATE_FRESH") != "1") return;
  if (cfg.PlaygroundSeededDone() || !cfg.TrustedFolderList().empty() || !cfg.ServedFolderList().empty()) return;
  if (base::Getenv("FERNWICK_NO_DEFAULT_PLAYGROUND") == "1") return;
  std::string dir = fp::Join(AppDataDir(a), "workspace");
  if (auto st = base::MkdirAll(dir, 0755); !st) {
    a.Logf("Could not create default workspace folder {}: {}", dir, st.error().message());
    return;
  }
  auto real = fp::EvalSymlinks(dir);
  if (!real) {
    a.Logf("Could not resolve default workspace folder {}: {}", dir, real.error().message());
    return;
  }
  std::string resolved = fp::Clean(*real);
  if (!server::session::ContainWithinHome(a.rt->home, resolved).second) {
    a.Logf("Skipping default workspace {}: it leads outside home to {}", dir, resolved);
    return;
  }
  if (auto st = ServeFolderNamed(a, resolved, "workspace"); !st) {
    a.Logf("Could not serve default workspace {}: {}", resolved, st.error().message());
    return;
  }
  cfg.SetPlaygroundSeeded(true);
  SaveConfig(a, "seed default workspace");
}

bool RefreshRecovered(App& a) {
  if (!a.rt->versions) return false;
  auto kept = a.rt->versions->ListKept();
  if (!kept) {
    a.Logf("Could not count recovered changes: {}", kept.error().message());
    return false;
  }
  int64_t n = 0;
  for (const auto& h : *kept) n += static_cast<int64_t>(h.entries.size());
  if (a.recovered.exchange(n) == n) return false;
  if (a.rt->core) a.rt->core->Changed();  // the snapshot and the tray show the count
  return true;
}

void WatchRecovered(App& a, const base::Context& stop) {
  do {
    RefreshRecovered(a);
  } while (!stop.WaitFor(kRecountEvery));
}

}  // namespace fernwick::host
