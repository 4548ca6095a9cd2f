// Sweeping left-behind browser profiles (see stale_profiles.h).
#include "core/data/recalc/stale_profiles.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::recalc {
namespace fp = base::filepath;

namespace {

// Whether the lock's "host-pid" names a process that may still run.
bool LockHeld(const std::string& target) {
  const size_t dash = target.rfind('-');
  if (dash == std::string::npos) return true;  // unreadable: keep
  long pid = 0;
  auto [end, ec] = std::from_chars(target.data() + dash + 1, target.data() + target.size(), pid);
  if (ec != std::errc() || end != target.data() + target.size() || pid <= 0) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

constexpr std::string_view kSocketFolderPrefix = "org.chromium.Chromium.";

}  // namespace

bool RemoveProfile(const std::string& profile_dir) {
  if (auto socket = base::ReadLink(fp::Join(profile_dir, "SingletonSocket"))) {
    const std::string folder = fp::Dir(*socket);
    auto info = base::Lstat(folder);
    if (fp::Base(folder).starts_with(kSocketFolderPrefix) && fp::Dir(folder) == fp::Dir(profile_dir) && info &&
        info->is_dir) {
      (void)base::RemoveAll(folder);
    }
  }
  return base::RemoveAll(profile_dir).has_value();
}

int SweepStaleProfiles(const std::string& parent_dir, std::chrono::system_clock::time_point now) {
  std::string parent = parent_dir;
  if (parent.empty()) {
    const char* t = std::getenv("TMPDIR");
    parent = (t && *t) ? t : "/tmp";
  }
  auto entries = base::ListDir(parent);
  if (!entries) return 0;
  int removed = 0;
  for (const auto& e : *entries) {
    if (!e.name.starts_with(kProfilePrefix) || !e.is_dir || e.is_symlink) continue;
    const std::string dir = fp::Join(parent, e.name);
    auto info = base::Lstat(dir);
    if (!info || !info->is_dir) continue;
    bool stale;
    if (auto lock = base::ReadLink(fp::Join(dir, "SingletonLock"))) {
      stale = !LockHeld(*lock);
    } else {
      stale = now - info->mtime > std::chrono::minutes(1);
    }
    if (stale && RemoveProfile(dir)) ++removed;
  }
  return removed;
}

}  // namespace fernwick::recalc
