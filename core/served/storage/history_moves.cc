#include "core/served/storage/history_moves.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/served/storage/dir_chain.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::served {
namespace fp = base::filepath;
namespace {

constexpr int kMaxAsideTries = 100000;

// root joined with key, absolute and clean, strictly inside root.
base::Result<std::string> HistoryContainedPath(const std::string& root, const std::string& key) {
  const std::string abs_root = TRY(fp::Abs(root));
  const std::string path = TRY(fp::Abs(fp::Join(root, key)));
  if (path == abs_root || !fp::IsWithin(abs_root, path)) return base::Fail(std::string(kHistoryEscapes), base::kOutside);
  return path;
}

bool Missing(const base::Error& e) { return e.Is(base::kNotExist); }

// A rename inside the history, with the chains of both ends walked first.
base::Status ChainedRename(const std::string& base, const std::string& from, const std::string& to) {
  TRY(AssertVersionsChain(base, fp::Dir(from)));
  TRY(AssertVersionsChain(base, fp::Dir(to)));
  return base::Rename(from, to);
}

base::Status ChainedMkdir(const std::string& base, const std::string& dir) {
  TRY(AssertVersionsChain(base, dir));
  TRY(base::MkdirAll(dir, 0777));
  return AssertVersionsChain(base, dir);
}

base::Status MoveHistoryFiles(const std::string& base, const std::string& old_dir, const std::string& new_dir,
                              const Clock& clock) {
  TRY(AssertVersionsChain(base, old_dir));
  auto listed = base::ListDir(old_dir);
  if (!listed) return Missing(listed.error()) ? base::Ok() : base::Status(base::Fail(listed.error()));
  TRY(AssertVersionsChain(base, new_dir));
  if (auto existing = base::ListDir(new_dir); existing) {
    std::string aside;
    for (const auto& e : *existing) {
      if (e.is_dir) continue;
      if (aside.empty()) {
        aside = TRY(AsideName(new_dir, clock));
        TRY(ChainedMkdir(base, aside));
      }
      TRY(ChainedRename(base, new_dir + "/" + e.name, aside + "/" + e.name));
    }
  } else if (!Missing(existing.error())) {
    return base::Fail(existing.error());
  }
  TRY(ChainedMkdir(base, new_dir));
  for (const auto& e : *listed) {
    if (e.is_dir) continue;
    auto moved = ChainedRename(base, old_dir + "/" + e.name, new_dir + "/" + e.name);
    if (!moved && !Missing(moved.error())) return moved;
  }
  return base::Ok();
}

base::Status MoveHistoryDirs(const std::string& base, const std::string& old_dir, const std::string& new_dir,
                             const Clock& clock) {
  TRY(AssertVersionsChain(base, old_dir));
  auto listed = base::ListDir(old_dir);
  if (!listed) return Missing(listed.error()) ? base::Ok() : base::Status(base::Fail(listed.error()));
  for (const auto& e : *listed) {
    if (!e.is_dir) continue;
    const std::string target = new_dir + "/" + e.name;
    TRY(AssertVersionsChain(base, new_dir));
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
      const std::string aside = TRY(AsideName(target, clock));
      TRY(ChainedRename(base, target, aside));
    }
    TRY(ChainedMkdir(base, new_dir));
    auto moved = ChainedRename(base, old_dir + "/" + e.name, target);
    if (!moved && !Missing(moved.error())) return moved;
  }
  return base::Ok();
}

base::Status MoveHistory(const std::string& base, const std::string& old_path, const std::string& new_path,
                         bool folder, const Clock& clock) {
  for (std::string_view root_name : {kVersionsDir, kRecoveredDir}) {
    const std::string root = fp::Join(base, root_name);
    const std::string old_dir = TRY(HistoryContainedPath(root, BackupSiteName(old_path)));
    const std::string new_dir = TRY(HistoryContainedPath(root, BackupSiteName(new_path)));
    struct stat st {};
    if (old_dir == new_dir || ::lstat(old_dir.c_str(), &st) != 0) continue;
    if (folder) {
      TRY(MoveHistoryDirs(base, old_dir, new_dir, clock));
    } else {
      TRY(MoveHistoryFiles(base, old_dir, new_dir, clock));
    }
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> AsideName(const std::string& path, const Clock& clock) {
  const int64_t now = clock.now_ms();
  // The first 19 characters of a version stamp: date and time to the second.
  const std::string first = path + "-" + GenerateTimestamp(now, clock.zone_offset_minutes(now)).substr(0, 19);
  for (int n = 0; n < kMaxAsideTries; ++n) {
    const std::string candidate = n == 0 ? first : fmt::format("{}-{:03d}", first, n);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return base::FailErrno("served: examine " + candidate, errno);
    return candidate;
  }
  return base::Failf("served: no free set-aside name for {}", path);
}

base::Status MoveDocumentHistory(const std::string& base, const std::string& old_doc, const std::string& new_doc,
                                 const Clock& clock) {
  return MoveHistory(base, old_doc, new_doc, false, clock);
}

base::Status MoveFolderHistory(const std::string& base, const std::string& old_dir, const std::string& new_dir,
                               const Clock& clock) {
  return MoveHistory(base, old_dir, new_dir, true, clock);
}

}  // namespace fernwick::served
