#include "core/served/storage/temp_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>
#include <utility>

#include "core/served/storage/atomic_write.h"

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

// The names of one file with more than one (its device and inode).
struct SharedNames {
  // Inside the history: each version's path and the page it is a version of
  // (its folder below the history, as the page's path without extension).
  std::vector<std::pair<std::string, std::string>> versions;
  // The same file's names as pages outside .corvanta, each without its
  // extension (a temporary is no page: a save's swapped-out page lies under
  // one, its version's only lasting name).
  std::vector<std::string> pages;
};

struct SweepWalk {
  const SweepOptions& opts;
  size_t budget;
  std::string root;     // with a trailing slash
  std::string history;  // root's history folder, with a trailing slash
  std::vector<std::string> removed;
  std::vector<std::string> pending;  // folders still to list (no recursion)
  std::map<std::pair<uint64_t, uint64_t>, SharedNames> shared;  // files of several names
};

// Notes a file of several names met at full.
void NoteLinked(SweepWalk& w, const std::string& full, std::string_view name, const struct stat& st) {
  SharedNames& names = w.shared[{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}];
  if (full.starts_with(w.history)) {
    const std::string_view below = std::string_view(full).substr(w.history.size());
    const size_t slash = below.rfind('/');
    if (slash != std::string_view::npos) names.versions.emplace_back(full, std::string(below.substr(0, slash)));
  } else if (full.starts_with(w.root) && full.find("/.corvanta/") == std::string::npos && AtomicTempPid(name) < 0 &&
             !IsVersionTemp(name)) {
    std::string_view page = std::string_view(full).substr(w.root.size());
    const size_t dot = page.rfind('.');
    if (dot != std::string_view::npos && page.find('/', dot) == std::string_view::npos) page = page.substr(0, dot);
    names.pages.emplace_back(page);
  }
}

// Removes the history's names of files that are, still, the very page they
// are versions of (a save killed between keeping the page by a second name
// and writing over it). A version linked by hand to another name keeps its
// place in the history.
void RemoveSharedVersions(SweepWalk& w) {
  for (const auto& [id, names] : w.shared) {
    for (const auto& [v, page] : names.versions) {
      if (std::find(names.pages.begin(), names.pages.end(), page) == names.pages.end()) continue;
      struct stat st {};
      if (::lstat(v.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_dev) != id.first ||
          static_cast<uint64_t>(st.st_ino) != id.second)
        continue;
      if (::unlink(v.c_str()) == 0) w.removed.push_back(v);
    }
  }
}

void ListOne(SweepWalk& w, const std::string& dir) {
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
    if (w.opts.unshare_versions && st.st_nlink > 1) NoteLinked(w, full, name, st);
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
  SweepWalk w{opts, opts.max_entries, root + "/", root + "/.corvanta/versions/", {}, {root}, {}};
  while (!w.pending.empty() && w.budget > 0) {
    std::string dir = std::move(w.pending.back());
    w.pending.pop_back();
    ListOne(w, dir);
  }
  RemoveSharedVersions(w);
  return std::move(w.removed);
}

SweepOptions MountSweepOptions() {
  SweepOptions o;
  o.version_cutoff = std::chrono::system_clock::now() - std::chrono::minutes(10);
  o.unshare_versions = true;
  return o;
}

}  // namespace fernwick::served
