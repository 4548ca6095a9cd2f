// The folder rows of the facts: the trusted and served folders of the
// settings, with their state on disk, their place under one another and
// their team records.
#include "core/program/effects/facts.h"

#include <sys/stat.h>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/program/cli/wire_targets.h"
#include "core/program/trusted/relink.h"
#include "core/served/mounts/mounts.h"
#include "core/shell/planner/path_memo.h"
#include "core/system/config/config.h"
#include "core/system/paths/case_fold.h"
#include "core/system/paths/path_rules.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/filepath.h"

namespace fernwick::host {

namespace fp = base::filepath;

bool FolderContains(const std::string& folder, const std::string& path) {
  if (!pathrel::HomeCaseInsensitive() && appcore::LooksClean(folder) && appcore::LooksClean(path)) {
    if (!path.starts_with(folder)) return false;
    return path.size() == folder.size() || folder.size() == 1 || path[folder.size()] == '/';
  }
  return pathrel::EqualOrUnder(path, folder);
}

namespace {

// Either contains the other.
bool Related(const std::string& a, const std::string& b) { return FolderContains(a, b) || FolderContains(b, a); }

appcore::FolderFact Row(const std::string& id, const std::string& path) {
  appcore::FolderFact f{.id = id, .name = fp::Base(path), .path = path};
  f.origin.kind = "local";
  f.trusted = true;
  f.on_this_computer = true;
  return f;
}

// Missing when the path is not a folder; identity changed when a recorded
// identity no longer matches the folder there.
void MarkFolderOnDisk(appcore::FolderFact& f, const std::string& recorded, const std::string& home) {
  struct stat st;
  if (::stat(f.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    f.missing = true;
    return;
  }
  if (!recorded.empty() && !platform::MatchDirIdentity(f.path, recorded, home).match) f.identity_changed = true;
}

}  // namespace

std::string NearestFolderAbove(const std::string& path, const std::vector<appcore::FolderFact>& rows) {
  // A clean path is only inside clean folders that are a byte prefix of it:
  // the others are passed over without cleaning either path.
  const bool fast = !pathrel::HomeCaseInsensitive() && appcore::LooksClean(path);
  const appcore::FolderFact* best = nullptr;
  for (const appcore::FolderFact& r : rows) {
    if (r.path == path) continue;
    if (fast && !path.starts_with(r.path) && !r.path.ends_with('/') && r.path.find("/.") == std::string::npos &&
        r.path.find("//") == std::string::npos) {
      continue;
    }
    if (!FolderContains(r.path, path)) continue;
    if (!best || r.path.size() > best->path.size()) best = &r;
  }
  return best ? best->id : "";
}

std::vector<appcore::FolderFact> FactGatherer::Folders(bool count, std::chrono::system_clock::time_point now) {
  config::Config& cfg = *a_.rt->cfg;
  const std::vector<config::TrustedFolder> trusted = cfg.TrustedFolderList();
  const std::vector<config::ServedFolder> served = cfg.ServedFolderList();
  std::vector<client::WireLocalRoot> local;
  if (std::string roots = client::WireLocalRootsPath(); !roots.empty()) local = client::WireLocalRoots(roots);
  auto served_by_local = [&](const std::string& path) {
    for (const client::WireLocalRoot& r : local) {
      if (Related(path, r.path)) return true;
    }
    return false;
  };
  const std::string& home = a_.rt->home;
  std::vector<appcore::FolderFact> rows;
  auto add = [&](appcore::FolderFact f, const std::string& identity) {
    MarkFolderOnDisk(f, identity, home);
    f.served_by_local = served_by_local(f.path);
    rows.push_back(std::move(f));
  };
  // The folders a start is still mounting.
  std::unordered_set<std::string> mounting;
  if (a_.served_made.load(std::memory_order_acquire) && a_.mounts) {
    for (std::string& id : a_.mounts->MountingIDs()) mounting.insert(std::move(id));
  }
  std::unordered_map<std::string, const config::ServedFolder*> served_at;  // the first entry of a path
  for (const config::ServedFolder& s : served) served_at.emplace(s.Path, &s);
  std::set<std::string> covered;
  for (const config::TrustedFolder& tf : trusted) {
    appcore::FolderFact f = Row(tf.ID, tf.Path);
    f.own_address = tf.OwnAddress;
    std::string identity = tf.Identity;
    if (auto it = served_at.find(tf.Path); it != served_at.end()) {
      const config::ServedFolder& s = *it->second;
      f.served = s.Serving;
      f.mounting = mounting.contains(s.ID);
      f.served_name = s.Name;
      covered.insert(s.ID);
      identity = s.Identity;
    }
    add(std::move(f), identity);
  }
  for (const config::ServedFolder& s : served) {
    if (covered.contains(s.ID)) continue;
    appcore::FolderFact f = Row(s.ID, s.Path);
    f.served = s.Serving;
    f.mounting = mounting.contains(s.ID);
    f.served_name = s.Name;
    add(std::move(f), s.Identity);
  }
  // Team folders need a record of kind "team"; without one no row is asked about.
  bool teams = false;
  for (const config::TeamFolder& t : cfg.TeamFolderList()) teams = teams || t.Kind == "team";
  for (appcore::FolderFact& f : rows) {
    if (f.own_address) f.parent_id = NearestFolderAbove(f.path, rows);
    f.team = teams && flows::TeamFolderFor(a_, f.path).has_value();
  }
  if (count) {
    for (appcore::FolderFact& f : rows) {
      if (!f.missing) f.document_count = counts_.Count(f.path, now);
    }
  }
  return rows;
}

}  // namespace fernwick::host
