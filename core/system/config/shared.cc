// Shared-folder switches, team folders and the scope of a path.
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"
#include "core/system/config/config.h"

namespace fernwick::config {

namespace {

constexpr std::string_view kIdentityUnreadable = "config: the folder's identity cannot be read";
constexpr std::string_view kTeamNoPath = "team folder entry has no path";
constexpr std::string_view kTeamFull = "team folder record is full";

const Scope kUnknownScope{"unknown", "unknown"};
const Scope kLocalScope{"local", ""};

// True when path is folder or lies below it: by text first, then by walking
// from path up to the root looking for the folder's file-system object (so
// another path to the same folder counts too).
bool SameOrBelow(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  if (path.starts_with(prefix)) return true;
  auto target = base::Stat(folder);
  if (!target) return false;
  std::string p = path;
  for (;;) {
    if (auto st = base::Stat(p); st && st->dev == target->dev && st->ino == target->ino) return true;
    std::string parent = base::filepath::Dir(p);
    if (parent == p) return false;
    p = std::move(parent);
  }
}

}  // namespace

// ---- Shared folders ----

std::optional<SharedFolder> Config::FindSharedLocked(const std::string& identity) {
  for (const auto& s : rec_.SharedFolders) {
    if (s.Identity == identity) return s;
  }
  return std::nullopt;
}

base::Status Config::SetShared(const std::string& path, const std::string& service, bool on,
                               const IdentityFunc& identity) {
  std::string id = identity ? identity(path) : "";
  if (id.empty()) return base::Fail(std::string(kIdentityUnreadable));
  std::lock_guard lock(mu_);
  SharedFolder entry{path, id, service, on, base::FormatRFC3339Nano(clock_->Now())};
  for (auto& s : rec_.SharedFolders) {
    if (s.Identity == id) {
      s = entry;
      return base::Ok();
    }
  }
  rec_.SharedFolders.push_back(std::move(entry));
  return base::Ok();
}

std::optional<SharedFolder> Config::SharedFolderFor(const std::string& path, const IdentityFunc& identity) {
  std::string id = identity ? identity(path) : "";
  if (id.empty()) return std::nullopt;
  std::lock_guard lock(mu_);
  return FindSharedLocked(id);
}

std::optional<SharedFolder> Config::NearestShared(const std::string& path, const IdentityFunc& identity) {
  {
    std::lock_guard lock(mu_);
    if (rec_.SharedFolders.empty()) return std::nullopt;
  }
  if (!identity) return std::nullopt;
  std::string p = base::filepath::Clean(path);
  for (;;) {
    // The identity is read without the lock; the lock is taken only to
    // search the entries.
    std::string id = identity(p);
    if (!id.empty()) {
      std::lock_guard lock(mu_);
      for (auto& s : rec_.SharedFolders) {
        if (s.Identity != id) continue;
        s.Path = p;  // follows a moved folder; written with the next save
        return s;
      }
    }
    std::string parent = base::filepath::Dir(p);
    if (parent == p) return std::nullopt;
    p = std::move(parent);
  }
}

bool Config::SharedOn(const std::string& doc, const IdentityFunc& identity) {
  auto s = NearestShared(base::filepath::Dir(base::filepath::Clean(doc)), identity);
  return s && s->On;
}

bool Config::SharedFolderOn(const std::string& folder, const IdentityFunc& identity) {
  auto s = NearestShared(folder, identity);
  return s && s->On;
}

// ---- Team folders ----

base::Status Config::MarkTeamFolder(const TeamFolder& entry) {
  if (entry.Path.empty()) return base::Fail(std::string(kTeamNoPath));
  TeamFolder e = entry;
  if (e.Since.empty()) e.Since = base::FormatRFC3339(clock_->Now());

  std::lock_guard lock(mu_);
  const std::string path = TeamFoldersPath();
  TeamFileState state;
  TeamFolders file = ReadTeamFolders(path, &state);
  if (state == TeamFileState::kUnreadable) {
    return base::Fail(fmt::format("team folder record {} does not parse", path));
  }
  auto it = std::find_if(file.Folders.begin(), file.Folders.end(),
                         [&](const TeamFolder& f) { return f.Path == e.Path; });
  if (it != file.Folders.end()) {
    if (!it->Since.empty()) e.Since = it->Since;
    if (e.Extra.empty()) e.Extra = std::move(it->Extra);  // keep what a newer version added
    *it = std::move(e);
  } else {
    if (file.Folders.size() >= kMaxTeamFolders) return base::Fail(std::string(kTeamFull));
    file.Folders.push_back(std::move(e));
  }
  TRY(WriteTeamFolders(path, file));
  if (rec_.TeamRecord) return base::Ok();
  rec_.TeamRecord = true;
  return SaveLocked();
}

base::Result<Config::TeamRecordCopy> Config::CopyTeamRecord() {
  std::lock_guard lock(mu_);
  TeamRecordCopy copy;
  copy.marked = rec_.TeamRecord;
  auto bytes = base::ReadFile(TeamFoldersPath());
  if (bytes) {
    copy.bytes = std::move(*bytes);
  } else if (!bytes.error().Is(base::kNotExist)) {
    return base::Fail(std::move(bytes).error());
  }
  return copy;
}

bool Config::TeamRecorded() {
  std::lock_guard lock(mu_);
  return rec_.TeamRecord;
}

base::Status Config::RestoreTeamRecord(const TeamRecordCopy& copy) {
  std::lock_guard lock(mu_);
  rec_.TeamRecord = copy.marked;
  const std::string path = TeamFoldersPath();
  if (!copy.bytes) {
    if (auto st = base::Remove(path); !st && !st.error().Is(base::kNotExist)) return st;
    return base::Ok();
  }
  base::WriteOptions wo;
  wo.mode = 0600;
  wo.sync = true;
  return base::WriteFileAtomic(path, *copy.bytes, wo);
}

std::vector<TeamFolder> Config::TeamFolderList() {
  TeamFileState state;
  TeamFolders file = ReadTeamFolders(TeamFoldersPath(), &state);
  return std::move(file.Folders);
}

config::Scope Config::ScopeOf(const std::string& path, const IdentityFunc& identity) {
  TeamFileState state;
  TeamFolders file = ReadTeamFolders(TeamFoldersPath(), &state);
  if (state == TeamFileState::kUnreadable) return kUnknownScope;
  if (state == TeamFileState::kMissing) {
    std::lock_guard lock(mu_);
    return rec_.TeamRecord ? kUnknownScope : kLocalScope;
  }
  for (const auto& f : file.Folders) {
    if (f.Kind == "team" && SameOrBelow(path, f.Path)) return f.TeamScope();
  }
  if (identity) {
    std::string p = base::filepath::Clean(path);
    for (;;) {
      std::string id = identity(p);
      if (!id.empty()) {
        for (const auto& f : file.Folders) {
          if (f.Kind == "team" && !f.Identity.empty() && f.Identity == id) return f.TeamScope();
        }
      }
      std::string parent = base::filepath::Dir(p);
      if (parent == p) break;
      p = std::move(parent);
    }
  }
  return kLocalScope;
}

}  // namespace fernwick::config
