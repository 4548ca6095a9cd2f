// Opening the installed-apps store and taking over the version-1 records.
#include <algorithm>

#include "core/apps/store/ids.h"
#include "core/apps/store/paths.h"
#include "core/apps/store/private_write.h"
#include "core/apps/store/store.h"
#include "core/apps/store/store_files.h"
#include "core/apps/store/store_text.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/shared/json_extras/versioned.h"
#include "core/system/file_refs/macfs.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {

namespace fp = base::filepath;

namespace {

// Where a version-1 record's document is now: the recorded path, or, when
// that cannot be examined, what its bookmark finds, if that is a readable
// file out of the trash carrying the record's page id.
std::string DocumentPathOf(const V1Record& old) {
  if (old.bookmark.empty() || base::Stat(old.document_path)) return old.document_path;
  auto found = macfs::ResolveBookmark(old.bookmark);
  if (!found || found->path.empty() || InTrash(found->path)) return old.document_path;
  auto bytes = base::ReadFileLimited(found->path, kMaxDocumentBytes);
  if (!bytes) return old.document_path;
  if (!old.document_id.empty() && htmlutil::ReadFernwickID(*bytes) != old.document_id) return old.document_path;
  return found->path;
}

Record Migrated(const V1Record& old, const SeenLookup& lookup) {
  Record r;
  r.id = old.id;
  r.name = old.name;
  r.document_path = DocumentPathOf(old);
  r.document_id = old.document_id;
  r.launcher_path = old.launcher_path;
  r.bundle_id = old.bundle_id;
  r.cdhash = old.cdhash;
  r.installed_at = old.installed_at;
  r.bookmark = old.bookmark;
  const tier::SeenRecord seen = lookup ? lookup(r.document_path) : tier::SeenRecord{};
  const bool mine = old.origin == "mine";
  if (auto decided = DecideOwner(r.document_path, seen)) {
    r.owner = decided->owner;
    r.mark = decided->mark;
  } else {
    r.owner = std::string(seen.downloaded ? kElsewhere : mine ? kYours : kElsewhere);
  }
  if (r.owner == kElsewhere && mine) {
    r.owner = std::string(kYours);
    r.claimed = true;
  }
  if (auto bytes = base::ReadFileLimited(r.document_path, kMaxDocumentBytes)) {
    if (auto set = codeset::Of(*bytes)) r.code.Accept(set->HashV2);
  }
  return r;
}

}  // namespace

base::Result<std::unique_ptr<Store>> Store::Open(const std::string& config_dir, SeenLookup seen) {
  std::unique_ptr<Store> s(new Store());
  s->path_ = fp::Join(config_dir, "apps", kStoreFile);
  s->v1_path_ = fp::Join(config_dir, "apps", kStoreV1File);
  s->seen_ = std::move(seen);
  SweepLeftovers(s->path_);
  auto bytes = base::ReadFile(s->path_);
  if (!bytes) {
    if (!bytes.error().Is(base::kNotExist)) return base::Fail(bytes.error());
    TRY(s->MigrateV1Locked(true));
    return s;
  }
  StoreFile file;
  auto extra = jsonkeep::Read(*bytes, kStoreVersion, &file);
  if (!extra) return base::FailWrap("pageapps: " + s->path_, extra.error());
  s->extra_ = std::move(*extra);
  for (Record& r : file.apps) {
    if (!ValidID(r.id)) continue;
    s->texts_.push_back(TRY(RecordText(r)));
    s->apps_.push_back(std::move(r));
  }
  (void)s->MigrateV1Locked(false);  // a later take-over that fails leaves the store as read
  return s;
}

base::Status Store::MigrateV1Locked(bool first) {
  auto v1 = TRY(ReadV1Store(v1_path_));
  if (!v1) return base::Ok();
  std::vector<Record> apps = apps_;
  std::vector<std::string> ids;
  for (const V1Record& old : v1->apps) {
    if (!ValidID(old.id)) continue;
    if (std::any_of(apps.begin(), apps.end(), [&](const Record& r) { return r.id == old.id; })) continue;
    if (!first && !LauncherPresent(old.launcher_path)) continue;
    apps.push_back(Migrated(old, seen_));
    ids.push_back(old.id);
  }
  if (!first && ids.empty()) return base::Ok();
  TRY(ReplaceAllLocked(std::move(apps)));
  added_.insert(added_.end(), ids.begin(), ids.end());
  return base::Ok();
}

}  // namespace fernwick::pageapps
