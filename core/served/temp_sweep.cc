#include "core/served/temp_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/served/atomic_write.h"

namespace fernwick::served {
namespace {

constexpr std::string_view kVersionTempPrefix = ".corvanta-ver-";

bool IsVersionTemp(std::string_view name) {
  if (!name.starts_with(kVersionTempPrefix) || !name.ends_with(".tmp")) return false;
  std::string_view hex = name.substr(kVersionTempPrefix.size(), name.size() - kVersionTempPrefix.size() - 4);
  if (hex.empty() || hex.size() > 16) return false;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool ProcessRuns(long pid) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

struct Walk {
  const SweepOptions& opts;
  size_t budget;
  std::vector<std::string> removed;
  std::vector<std::string> pending;  // folders still to list (no recursion)
};

void ListOne(Walk& w, const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (w.budget > 0) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    --w.budget;
    const std::string full = dir + "/" + std::string(name);
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (name != "node_modules") w.pending.push_back(full);
      continue;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    bool stale = false;
    if (IsVersionTemp(name)) {
      const auto mtime = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      stale = mtime < w.opts.version_cutoff;
    } else if (const long pid = AtomicTempPid(name); pid >= 0) {
      stale = pid != ::getpid() && !(w.opts.alive ? w.opts.alive(pid) : ProcessRuns(pid));
    }
    if (stale && ::unlinkat(::dirfd(d), e->d_name, 0) == 0) w.removed.push_back(full);
  }
  ::closedir(d);
}

}  // namespace

std::vector<std::string> SweepDeadTemporaries(const std::string& root, const SweepOptions& opts) {
  Walk w{opts, opts.max_entries, {}, {root}};
  while (!w.pending.empty() && w.budget > 0) {
    std::string dir = std::move(w.pending.back());
    w.pending.pop_back();
    ListOne(w, dir);
  }
  return std::move(w.removed);
}

SweepOptions MountSweepOptions() {
  SweepOptions o;
  o.version_cutoff = std::chrono::system_clock::now() - std::chrono::minutes(10);
  return o;
}

}  // namespace fernwick::served
