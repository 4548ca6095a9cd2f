// Taking over the answers of the version-1 "grants.json".
#include <algorithm>
#include <map>

#include "core/apps/store/ids.h"
#include "core/apps/store/grants.h"
#include "core/apps/store/grants_files.h"
#include "core/apps/store/store.h"
#include "core/apps/store/store_files.h"
#include "core/shared/json_extras/versioned.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"

namespace fernwick::pageapps {

namespace fp = base::filepath;

namespace {

// What the take-over knows of an app.
struct KnownApp {
  std::string document_path;
  Owner owner;  // "" when unknown
  bool claimed = false;
};

// The apps of installed-v2.json with a document; when that gives none, of
// installed.json (owner unknown, claimed when the person had said so).
std::map<std::string, KnownApp> AppsForMigration(const std::string& config_dir) {
  std::map<std::string, KnownApp> apps;
  if (auto bytes = base::ReadFile(fp::Join(config_dir, "apps", kStoreFile))) {
    StoreFile file;
    if (jsonkeep::Read(*bytes, kStoreVersion, &file)) {
      for (const Record& r : file.apps) {
        if (ValidID(r.id) && !r.document_path.empty()) apps[r.id] = {r.document_path, r.owner, r.claimed};
      }
    }
  }
  if (!apps.empty()) return apps;
  if (auto v1 = ReadV1Store(fp::Join(config_dir, "apps", kStoreV1File)); v1 && *v1) {
    for (const V1Record& r : (*v1)->apps) {
      if (ValidID(r.id) && !r.document_path.empty()) apps[r.id] = {r.document_path, "", r.origin == "mine"};
    }
  }
  return apps;
}

// The first-form code identity of each document now, read at most once.
class DocumentHashes {
 public:
  std::string Of(const std::string& path) {
    auto [it, fresh] = hashes_.try_emplace(path);
    if (!fresh || path.empty()) return it->second;
    if (auto bytes = base::ReadFileLimited(path, kMaxDocumentBytes)) {
      if (auto set = codeset::Of(*bytes)) it->second = set->Hash;
    }
    return it->second;
  }

 private:
  std::map<std::string, std::string> hashes_;
};

// Whether a full-access allow of the version-1 file still holds.
bool KeepFullAccess(const V1Grant& old, const KnownApp& app, DocumentHashes& hashes) {
  if (app.claimed) return true;
  if (!old.typed) return app.owner != kElsewhere;
  if (old.follow == "mine") return true;
  return !old.code.empty() && old.code == hashes.Of(app.document_path);
}

}  // namespace

base::Status Grants::MigrateV1Locked(const std::function<bool(const std::string& id)>& want) {
  auto bytes = base::ReadFile(v1_path_);
  if (!bytes) {
    if (bytes.error().Is(base::kNotExist)) return base::Ok();
    return base::Fail(bytes.error());
  }
  V1GrantsFile v1;
  auto parsed = json::Read(*bytes);
  if (!parsed) return base::FailWrap("pageapps: " + v1_path_, parsed.error());
  if (!parsed->IsObject()) return base::FailWrap("pageapps: " + v1_path_, json::TypeError(*parsed, "V1GrantsFile"));
  if (auto st = json::Decode(*parsed, &v1); !st) return base::FailWrap("pageapps: " + v1_path_, st.error());
  if (v1.version != 1) return base::Failf("pageapps: {} has version {}, want {}", v1_path_, v1.version, 1);

  const std::map<std::string, KnownApp> apps = AppsForMigration(config_dir_);
  DocumentHashes hashes;
  std::stable_sort(v1.grants.begin(), v1.grants.end(), [](const V1Grant& a, const V1Grant& b) {
    return Before(a.at, b.at);
  });
  std::vector<Grant> migrated;
  for (const V1Grant& old : v1.grants) {
    if (!ValidID(old.app_id) || (old.answer != kAllow && old.answer != kNever) || !want(old.app_id)) continue;
    if ((old.power == "files-keep" && old.answer == kNever) || (old.power == "ai-hourly" && old.answer == kAllow)) {
      continue;
    }
    Grant g = Grant::Of(old.app_id, StoredPower(old.power), old.power == "ai-hourly" ? "hourly" : old.scope,
                        old.answer);
    g.at = old.at;
    if (g.answer == kAllow) {
      g.typed = old.typed;
      g.root = old.root;
      if (g.power == "full-access") {
        auto it = apps.find(old.app_id);
        const KnownApp app = it == apps.end() ? KnownApp{} : it->second;
        if (!KeepFullAccess(old, app, hashes)) continue;
        if (app.claimed) g.typed = true;
      }
    }
    // As Put adds a row; then an allow that a never already taken over
    // would remove stays out.
    std::erase_if(migrated, [&](const Grant& o) { return Supersedes(g, o); });
    const bool barred = g.answer == kAllow && std::any_of(migrated.begin(), migrated.end(), [&](const Grant& n) {
      return n.answer == kNever && Supersedes(n, g);
    });
    if (!barred) migrated.push_back(std::move(g));
  }
  if (migrated.empty()) return base::Ok();
  std::vector<Grant> rows = rows_;
  rows.insert(rows.end(), migrated.begin(), migrated.end());
  TRY(WriteLocked(rows));
  rows_ = std::move(rows);
  return base::Ok();
}

}  // namespace fernwick::pageapps
