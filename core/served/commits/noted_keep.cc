#include "core/served/commits/noted_keep.h"

#include "core/served/commits/side_compare.h"
#include "core/served/storage/dir_chain.h"
#include "core/served/storage/page_split.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/opened_file.h"
#include "lib/base/pass_times.h"

namespace fernwick::commits {
namespace {

// The page file, open, when it is still exactly as noted and may be linked.
std::optional<base::OpenedFile> OpenAsNoted(const std::string& path, const base::FileIdentity& noted) {
  auto file = base::OpenedFile::Open(path);
  if (!file) return std::nullopt;
  auto facts = file->Facts();
  // (A file with another name already would share the version with it.)
  if (!facts || !facts->regular || facts->id != noted || facts->links != 1 ||
      facts->uid != base::OpenedFile::OwnUser())
    return std::nullopt;
  return std::move(*file);
}

}  // namespace

std::optional<served::PublishedVersion> KeepPageVersion(const std::string& base, const std::string& site,
                                                        std::string_view page, bool plain) {
  std::string split;
  if (!plain && served::MayHoldRegion(page)) page = split = served::SplitPage(page).first;
  return served::CreateBackup(base, site, page);
}

KeptPage KeepNotedPage(const std::string& base, const std::string& site, const std::string& path,
                       const base::FileIdentity& noted, const std::string& bytes,
                       const std::function<void()>& linked, bool data_synced, bool plain, bool tells_writes,
                       const std::function<void(bool linked)>& with_write,
                       const served::SyncDirectoryFn& sync_dir) {
  static base::PassTime keep_pass("folder.keep");
  base::TimedPass timed(keep_pass);
  KeptPage out;
  plain = plain || !served::MayHoldRegion(bytes);
  if (plain && static_cast<size_t>(noted.size) == bytes.size()) {
    if (auto file = OpenAsNoted(path, noted)) {
      std::optional<base::FileIdentity> linked_as;
      auto version = served::LinkBackup(base, site, *file, served::SystemClock(), linked, data_synced,
                                        tells_writes ? &noted : nullptr, tells_writes ? &linked_as : nullptr,
                                        with_write ? [&] { with_write(true); } : std::function<void()>(),
                                        sync_dir);
      if (version) {
        // The file held the noted bytes when its identity was checked. A
        // write since then (before the link, or before its data was synced)
        // moves its modification time on from the noted one, long past; its
        // bytes are read back all the same, the link's own change of its
        // identity hiding any other. A change after this shows in the
        // identity taken here.
        // (Where every write since the note shows in the identity, one
        // unchanged since the link, change time and all, holds them still.)
        auto after = file->Facts();
        if (after && after->id.mtime_ns == noted.mtime_ns && after->id.size == noted.size &&
            ((linked_as && after->id == *linked_as) || HoldsSideBySide(*file, bytes))) {
          out.version = std::move(*version);
          out.shared = after->id;
          return out;
        }
        (void)base::Remove(version->Full);  // not the noted bytes: copied below
      }
    }
  }
  // (Whatever stopped the link, kLinkRefused among it, the copy may work.)
  if (with_write) with_write(false);
  out.version = KeepPageVersion(base, site, bytes, plain);
  return out;
}

bool UnshareKept(const std::string& base, const std::string& site, const std::string& path,
                 const std::string& bytes, KeptPage& kept) {
  if (!kept.shared || !kept.version) {
    kept.shared.reset();
    return true;
  }
  const auto page = base::RegularFileIdentity(path);
  const auto version = base::RegularFileIdentity(kept.version->Full);
  if (!page || !version || !base::SameFile(*page, *version) || !base::SameFile(*page, *kept.shared)) {
    kept.shared.reset();  // the page is another file now: the version is alone
    return true;
  }
  if (*page == *kept.shared) {
    // Untouched since the link: the page holds the bytes.
    if (!base::Remove(kept.version->Full)) return false;
    kept.version.reset();
    kept.shared.reset();
    return true;
  }
  auto copy = KeepPageVersion(base, site, bytes);
  if (!copy) return false;
  (void)base::Remove(kept.version->Full);
  kept.version = std::move(*copy);
  kept.shared.reset();
  return true;
}

std::vector<std::string> RemoveLeftLinks(const std::string& base, const std::string& site, const std::string& path) {
  std::vector<std::string> out;
  const auto page = base::RegularFileIdentity(path);
  if (!page) return out;
  const std::string folder = base::filepath::Join(base::filepath::Join(base, served::kVersionsDir), site);
  if (!served::AssertVersionsChain(base, folder)) return out;
  for (const auto& v : served::ListVersions(folder)) {
    const auto id = base::RegularFileIdentity(v.Full);
    if (id && base::SameFile(*id, *page) && base::Remove(v.Full)) out.push_back(v.Name);
  }
  return out;
}

}  // namespace fernwick::commits
