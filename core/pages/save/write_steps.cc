// Steps every whole-document write of a site shares: the save road, the
// version restore and the data-loss guard's write-back.
#include "core/pages/save/save_road.h"

#include "core/data/commit_record/read.h"
#include "core/data/commit_record/fold.h"
#include "core/data/commit_record/ids.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/system/sync_detect/syncdetect.h"
#include "lib/base/filepath.h"

namespace fernwick::server::save {
namespace cr = commitrecord;

base::Status SaveRoad::AtomicWrite(const std::string& path, std::string_view bytes,
                                 std::optional<struct stat>* written,
                                 const std::function<base::Status()>& before_rename,
                                 std::optional<base::FileIdentity>* placed) const {
  docwrite::WriteEnv env = write_env_.value_or(docwrite::WriteEnv{});
  if (!env.log) env.log = site_.log();
  if (KeepsSpares(path)) {
    env.spares = &spares_;
    // What this road last wrote there, while the file is as that write left it.
    if (auto last = written_memo_.Peek(path); last && last->placed)
      env.known = docwrite::KnownBytes{*last->placed, base::SharedBytes(last->bytes)};
  }
  return docwrite::AtomicWriteFile(path, bytes, env, written, before_rename, placed);
}

bool SaveRoad::KeepsSpares(const std::string& path) const {
  // (Each folder is looked at again after this long: a folder may become a
  // work tree, or stop being one.)
  constexpr auto kLookAgain = std::chrono::minutes(5);
  const std::string dir = base::filepath::Dir(path);
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> l(spare_folders_mu_);
    if (auto it = spare_folders_.find(dir); it != spare_folders_.end() && now - it->second.seen < kLookAgain)
      return it->second.keeps;
  }
  const bool keeps = !syncdetect::Detect(dir, site_.Sessions() ? site_.Sessions()->HomeDir() : "").found;
  std::lock_guard<std::mutex> l(spare_folders_mu_);
  if (spare_folders_.size() >= kSpareFolders) spare_folders_.clear();
  spare_folders_[dir] = SpareFolder{keeps, now};
  return keeps;
}

void SaveRoad::EndProvisional(std::string_view key, const std::string& path, std::string_view rel) const {
  if (!site_.version_store() || !site_.version_store()->Provisional(key, path)) return;
  if (auto p = site_.version_store()->SetProvisional(key, path, false); !p)
    Logf("Could not clear provisional flag for {}: {}", rel, p.error().message());
}

std::string SaveRoad::FoldRecord(const session::File& doc, std::string bytes, std::string_view stored) const {
  if (!cr::Ordered(stored)) return bytes;
  auto folded = cr::OutsideFold(bytes, stored, cr::ProcessIDs());
  if (!folded) {
    Logf("Could not fold the sheet record of {}: {}", doc.Rel(), folded.error().message());
    return bytes;
  }
  return std::move(*folded);
}

base::Result<std::string> SaveRoad::KeepVersion(std::string_view key, std::string_view path, std::string_view bytes,
                                              std::string_view hash) {
  if (!site_.version_store()) return base::Fail("server: no version store");
  const std::string want = hash.empty() ? versions::Hash(bytes) : std::string(hash);
  // Mostly the newest version holds them (the page's last write): the
  // history knows its newest version's hash, so nothing is read.
  if (auto newest = site_.version_store()->NewestHash(key, path); newest && *newest == want) {
    if (auto recent = site_.version_store()->Recent(key, path, 1); recent && !recent->empty()) return recent->front().name;
  }
  auto holding = [&]() -> base::Result<std::string> {
    auto recent = TRY(site_.version_store()->Recent(key, path, 3));
    for (const auto& e : recent) {
      auto got = site_.version_store()->Read(key, path, e.name);
      if (got && versions::Hash(*got) == want) return e.name;
    }
    return std::string();
  };
  std::string name = TRY(holding());
  if (!name.empty()) return name;
  // The version Backup names holds the bytes (new, or the newest when they
  // equal it); only without a name are the recent versions read.
  const versions::Published stored = TRY(site_.version_store()->Backup(key, path, bytes, versions::PublishHints{want, std::nullopt, ""}));
  if (!stored.name.empty()) return stored.name;
  name = TRY(holding());
  if (name.empty()) return base::Fail(fmt::format("no version of {} holds the kept bytes", path));
  return name;
}

}  // namespace fernwick::server::save
