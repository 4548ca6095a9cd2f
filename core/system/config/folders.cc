// Trusted and served folder records and their five load-time repair passes.
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "core/system/config/config.h"

namespace fernwick::config {

namespace {

constexpr std::string_view kIDHeld = "the folder id is held by another folder";

// The six names a served folder can never have.
constexpr std::string_view kReservedNames[] = {"dashboard", "corvanta", "fernwick",
                                               "localhost", "www",      "api"};

// ^[0-9a-f]{16}$
bool ValidFolderID(std::string_view id) {
  if (id.size() != 16) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsExistingDir(const std::string& path) {
  auto st = base::Stat(path);
  return st && st->is_dir;
}

base::Error CodeError(std::string_view code) { return base::Error(std::string(code), code); }

}  // namespace

// ^[a-z0-9](?:[a-z0-9-]{0,38}[a-z0-9])?$ and not reserved.
base::Status ValidServedName(std::string_view name) {
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  bool ok = !name.empty() && name.size() <= 40 && alnum(name.front()) && alnum(name.back());
  for (size_t i = 0; ok && i < name.size(); i++) ok = alnum(name[i]) || name[i] == '-';
  for (std::string_view r : kReservedNames) ok = ok && name != r;
  if (!ok) return base::Fail(CodeError(kServedNameInvalid));
  return base::Ok();
}

// ---- Locked helpers ----

base::Result<std::string> Config::NewFolderIDLocked() {
  for (;;) {
    auto bytes = RandomLocked(8);
    if (!bytes) return base::FailWrap("cannot generate folder id", std::move(bytes).error());
    std::string id = base::HexEncode(*bytes);
    bool taken = false;
    for (const auto& s : rec_.ServedFolders) taken = taken || s.ID == id;
    for (const auto& t : rec_.TrustedFolders) taken = taken || t.ID == id;
    if (!taken) return id;
  }
}

bool Config::AddTrustedFolderLocked(const std::string& path, const std::string& identity) {
  for (const auto& t : rec_.TrustedFolders) {
    if (t.Path == path) return false;
  }
  // Without an id the folder is still trusted; the next load gives it one.
  auto id = NewFolderIDLocked();
  rec_.TrustedFolders.push_back(TrustedFolder{id ? *id : std::string(), path, identity, false});
  return true;
}

base::Result<std::string> Config::TrustedFolderIDLocked(const std::string& path) {
  for (auto& t : rec_.TrustedFolders) {
    if (t.Path != path) continue;
    if (t.ID.empty()) t.ID = TRY(NewFolderIDLocked());
    return t.ID;
  }
  return base::Fail("config: the folder is not trusted", base::kNotExist);
}

base::Status Config::ServedNameAvailableLocked(const std::string& name) {
  TRY(ValidServedName(name));
  for (const auto& s : rec_.ServedFolders) {
    if (s.Name == name) return base::Fail(CodeError(kServedNameTaken));
  }
  for (const auto& r : rec_.RetiredServedNames) {
    if (r == name) return base::Fail(CodeError(kServedNameRetired));
  }
  return base::Ok();
}

// ---- Trusted folders ----

bool Config::AddTrustedFolder(const std::string& path, const std::string& identity) {
  std::lock_guard lock(mu_);
  return AddTrustedFolderLocked(path, identity);
}

base::Status Config::TrustFolderWithID(const std::string& path, const std::string& identity,
                                       const std::string& id) {
  std::lock_guard lock(mu_);
  for (const auto& t : rec_.TrustedFolders) {
    if (t.Path == path && t.ID == id) return base::Ok();
    if (t.Path == path || t.ID == id) return base::Fail(std::string(kIDHeld));
  }
  for (const auto& s : rec_.ServedFolders) {
    if (s.ID == id) return base::Fail(std::string(kIDHeld));
  }
  rec_.TrustedFolders.push_back(TrustedFolder{id, path, identity, false});
  return base::Ok();
}

base::Result<std::string> Config::NewFolderID() {
  std::lock_guard lock(mu_);
  return NewFolderIDLocked();
}

std::optional<TrustedFolder> Config::RemoveTrustedFolder(const std::string& path, size_t* index) {
  std::lock_guard lock(mu_);
  auto& list = rec_.TrustedFolders;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->Path == path) {
      TrustedFolder t = *it;
      if (index) *index = static_cast<size_t>(it - list.begin());
      list.erase(it);
      return t;
    }
  }
  return std::nullopt;
}

bool Config::PutBackTrustedFolder(const TrustedFolder& folder, size_t index) {
  std::lock_guard lock(mu_);
  auto& list = rec_.TrustedFolders;
  for (const auto& t : list) {
    if (t.Path == folder.Path || (!folder.ID.empty() && t.ID == folder.ID)) return false;
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), folder);
  return true;
}

std::optional<std::string> Config::SetTrustedIdentity(const std::string& path, const std::string& identity) {
  std::lock_guard lock(mu_);
  for (auto& t : rec_.TrustedFolders) {
    if (t.Path == path) return std::exchange(t.Identity, identity);
  }
  return std::nullopt;
}

std::optional<bool> Config::SetTrustedOwnAddress(const std::string& path, bool on) {
  std::lock_guard lock(mu_);
  for (auto& t : rec_.TrustedFolders) {
    if (t.Path == path) return std::exchange(t.OwnAddress, on);
  }
  return std::nullopt;
}

std::optional<TrustedFolder> Config::RelinkTrustedFolder(const std::string& id, const std::string& path,
                                                         const std::string& identity) {
  std::lock_guard lock(mu_);
  for (auto& t : rec_.TrustedFolders) {
    if (t.ID != id) continue;
    TrustedFolder before = t;
    t.Path = path;
    t.Identity = identity;
    return before;
  }
  return std::nullopt;
}

std::vector<TrustedFolder> Config::TrustedFolderList() {
  std::lock_guard lock(mu_);
  return rec_.TrustedFolders;
}

// ---- Served folders ----

std::vector<ServedFolder> Config::ServedFolderList() {
  std::lock_guard lock(mu_);
  return rec_.ServedFolders;
}

std::optional<ServedFolder> Config::ServedFolderByID(const std::string& id) {
  std::lock_guard lock(mu_);
  for (const auto& s : rec_.ServedFolders) {
    if (s.ID == id) return s;
  }
  return std::nullopt;
}

std::optional<ServedFolder> Config::ServedFolderByName(const std::string& name) {
  std::lock_guard lock(mu_);
  for (const auto& s : rec_.ServedFolders) {
    if (s.Name == name) return s;
  }
  return std::nullopt;
}

std::optional<ServedFolder> Config::ServedFolderForPath(const std::string& path) {
  std::lock_guard lock(mu_);
  for (const auto& s : rec_.ServedFolders) {
    if (s.Path == path) return s;
  }
  return std::nullopt;
}

base::Status Config::ServedNameAvailable(const std::string& name) {
  std::lock_guard lock(mu_);
  return ServedNameAvailableLocked(name);
}

base::Result<ServedFolder> Config::AddServedFolder(const std::string& path, const std::string& identity,
                                                   const std::string& name) {
  std::lock_guard lock(mu_);
  TRY(ServedNameAvailableLocked(name));
  for (const auto& s : rec_.ServedFolders) {
    if (s.Path == path) return base::Fail(CodeError(kAlreadyServed));
  }
  AddTrustedFolderLocked(path, identity);
  auto id = TrustedFolderIDLocked(path);
  if (!id) return base::FailWrap("cannot generate served folder id", std::move(id).error());
  ServedFolder s{*id, name, path, identity, true};
  rec_.ServedFolders.push_back(s);
  return s;
}

std::vector<base::Result<ServedFolder>> Config::AddServedFolders(const std::vector<ServedFolderAsk>& asks) {
  std::lock_guard lock(mu_);
  std::unordered_set<std::string> names, paths;
  for (const auto& s : rec_.ServedFolders) {
    names.insert(s.Name);
    paths.insert(s.Path);
  }
  std::unordered_set<std::string> retired(rec_.RetiredServedNames.begin(), rec_.RetiredServedNames.end());
  std::unordered_map<std::string, size_t> trusted;  // path -> index, the first of a path
  for (size_t i = 0; i < rec_.TrustedFolders.size(); i++) trusted.emplace(rec_.TrustedFolders[i].Path, i);
  std::vector<base::Result<ServedFolder>> out;
  out.reserve(asks.size());
  for (const ServedFolderAsk& ask : asks) {
    auto one = [&]() -> base::Result<ServedFolder> {
      TRY(ValidServedName(ask.name));
      if (names.contains(ask.name)) return base::Fail(CodeError(kServedNameTaken));
      if (retired.contains(ask.name)) return base::Fail(CodeError(kServedNameRetired));
      if (paths.contains(ask.path)) return base::Fail(CodeError(kAlreadyServed));
      auto it = trusted.find(ask.path);
      if (it == trusted.end()) {
        AddTrustedFolderLocked(ask.path, ask.identity);  // scans once: a folder not trusted yet is rare
        it = trusted.emplace(ask.path, rec_.TrustedFolders.size() - 1).first;
      }
      TrustedFolder& t = rec_.TrustedFolders[it->second];
      if (t.ID.empty()) {
        auto id = NewFolderIDLocked();
        if (!id) return base::FailWrap("cannot generate served folder id", std::move(id).error());
        t.ID = *id;
      }
      ServedFolder s{t.ID, ask.name, ask.path, ask.identity, true};
      rec_.ServedFolders.push_back(s);
      names.insert(s.Name);
      paths.insert(s.Path);
      return s;
    };
    out.push_back(one());
  }
  return out;
}

std::unordered_set<std::string> Config::UnavailableServedNames() {
  std::lock_guard lock(mu_);
  std::unordered_set<std::string> out(rec_.RetiredServedNames.begin(), rec_.RetiredServedNames.end());
  for (const auto& s : rec_.ServedFolders) out.insert(s.Name);
  return out;
}

bool Config::SetServing(const std::string& id, bool on) {
  std::lock_guard lock(mu_);
  for (auto& s : rec_.ServedFolders) {
    if (s.ID == id) {
      s.Serving = on;
      return true;
    }
  }
  return false;
}

std::optional<ServedFolder> Config::RelinkServedFolder(const std::string& id, const std::string& path,
                                                       const std::string& identity) {
  std::lock_guard lock(mu_);
  for (auto& s : rec_.ServedFolders) {
    if (s.ID != id) continue;
    ServedFolder before = s;
    s.Path = path;
    s.Identity = identity;
    return before;
  }
  return std::nullopt;
}

std::optional<ServedFolder> Config::RemoveServedFolder(const std::string& id) {
  std::lock_guard lock(mu_);
  auto& list = rec_.ServedFolders;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->ID != id) continue;
    ServedFolder s = *it;
    list.erase(it);
    auto& retired = rec_.RetiredServedNames;
    if (std::find(retired.begin(), retired.end(), s.Name) == retired.end()) retired.push_back(s.Name);
    return s;
  }
  return std::nullopt;
}

// ---- Repair passes 1 to 5 ----

bool Config::PromoteLegacyTrusted(const IdentityFunc& identity) {
  std::lock_guard lock(mu_);
  if (rec_.LegacyTrusted.empty()) return false;
  std::unordered_set<std::string> seen;
  for (const auto& t : rec_.TrustedFolders) seen.insert(t.Path);
  for (const auto& path : rec_.LegacyTrusted) {
    if (path.empty() || seen.count(path)) continue;
    // A folder that is gone for now (an unplugged drive) keeps its trust:
    // it is listed as missing until it comes back. Only a path that names
    // something other than a folder is dropped.
    auto st = base::Stat(path);
    if (st && !st->is_dir) continue;
    rec_.TrustedFolders.push_back(TrustedFolder{"", path, st && identity ? identity(path) : "", false});
    seen.insert(path);
  }
  rec_.LegacyTrusted.clear();
  return true;
}

void Config::DedupeTrustedFolders() {
  std::lock_guard lock(mu_);
  std::unordered_set<std::string> paths;
  std::set<std::pair<uint64_t, uint64_t>> objects;
  std::vector<TrustedFolder> kept;
  for (auto& t : rec_.TrustedFolders) {
    auto st = base::Stat(t.Path);
    if (paths.count(t.Path)) continue;
    if (st && objects.count({st->dev, st->ino})) continue;
    paths.insert(t.Path);
    if (st) objects.insert({st->dev, st->ino});
    kept.push_back(std::move(t));
  }
  rec_.TrustedFolders = std::move(kept);
}

void Config::SanitizeServedFolders() {
  std::lock_guard lock(mu_);
  std::unordered_set<std::string> ids, names, paths;
  std::vector<ServedFolder> kept;
  for (auto& s : rec_.ServedFolders) {
    if (!ValidFolderID(s.ID) || !ValidServedName(s.Name) || s.Path.empty()) continue;
    if (ids.count(s.ID) || names.count(s.Name) || paths.count(s.Path)) continue;
    ids.insert(s.ID);
    names.insert(s.Name);
    paths.insert(s.Path);
    kept.push_back(std::move(s));
  }
  for (const auto& s : kept) AddTrustedFolderLocked(s.Path, s.Identity);
  rec_.ServedFolders = std::move(kept);
  std::vector<std::string> retired;
  std::unordered_set<std::string> seen;
  for (auto& name : rec_.RetiredServedNames) {
    if (!ValidServedName(name) || seen.count(name)) continue;
    seen.insert(name);
    retired.push_back(std::move(name));
  }
  rec_.RetiredServedNames = std::move(retired);
}

bool Config::AssignFolderIDs() {
  std::lock_guard lock(mu_);
  bool changed = false;
  for (auto& t : rec_.TrustedFolders) {
    const ServedFolder* served = nullptr;
    for (const auto& s : rec_.ServedFolders) {
      if (s.Path == t.Path) {
        served = &s;
        break;
      }
    }
    if (served) {
      if (served->ID != t.ID) {
        t.ID = served->ID;
        changed = true;
      }
    } else if (!ValidFolderID(t.ID)) {
      auto id = NewFolderIDLocked();
      if (id) {
        t.ID = *id;
        changed = true;
      }
    }
  }
  return changed;
}

bool Config::BackfillIdentities(const IdentityFunc& identity) {
  std::lock_guard lock(mu_);
  if (!identity) return false;
  bool stored = false;
  for (auto& t : rec_.TrustedFolders) {
    if (!t.Identity.empty() || !IsExistingDir(t.Path)) continue;
    std::string id = identity(t.Path);
    if (id.empty()) continue;
    t.Identity = std::move(id);
    stored = true;
  }
  return stored;
}

}  // namespace fernwick::config
