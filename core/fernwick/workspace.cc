#include "core/fernwick/workspace.h"

#include "core/config/config.h"
#include "core/fernwick/listener.h"
#include "core/server/session_paths.h"
#include "core/versions/store.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::fernwick {
namespace fp = base::filepath;

namespace {

constexpr auto kRecountEvery = std::chrono::seconds(30);

// Serving a folder under a name belongs to the served-folder front, which
// this build does not have.
base::Status ServeFolderNamed(App&, const std::string&, const std::string&) {
  return base::Fail("served folders are not available in this build");
}

}  // namespace

std::string AppDataDir(App& a) {
  std::string env = base::Getenv("FERNWICK_APP_DATA_DIR");
  if (!env.empty() && fp::IsAbs(env)) return fp::Clean(env);
  std::string home = a.rt->home;
  if (home.empty()) {
    auto h = base::HomeDir();
    if (h) home = *h;
  }
  return fp::Join(home, "fernwick");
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
  return a.recovered.exchange(n) != n;
}

void WatchRecovered(App& a, const base::Context& stop) {
  do {
    RefreshRecovered(a);
  } while (!stop.WaitFor(kRecountEvery));
}

}  // namespace fernwick::fernwick
