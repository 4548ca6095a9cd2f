// The page a save writes over kept as a version by its own file: a page a
// load noted (its bytes and identity, served/commits/placed_pages.h) that is still
// as noted gets the version's name as a second link, so keeping it costs no
// copy and no second write of its bytes, only the sync of its history
// folder (and of its data, which is clean unless it was written lately).
//
// Until the save's rename the page and its version are one file: a write
// in place from outside would change both. So the lane, before the rename,
// keeps the noted bytes by a copy when the page changed after the link; a
// save that ends without its rename removes the link again (the page holds
// those bytes) or turns it into a copy (it changed); and the sweep of a
// folder a killed process left (served/storage/temp_sweep.h) removes such links.
// Where the page is not as noted, is another user's, holds a region, or the
// file system links no file twice, the bytes are copied as before.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/served/storage/version_files.h"
#include "lib/base/file_identity.h"

namespace fernwick::commits {

// A kept page: its version, and when that is the page's own file, the
// page's identity right after the link (while the page keeps it, it holds
// the kept bytes and shares its file with the version).
struct KeptPage {
  std::optional<served::PublishedVersion> version;
  std::optional<base::FileIdentity> shared;
};

// Keeps page, without its block-editor region when it may hold one, as a
// version of the history site in the served folder base: by a copy. plain:
// page is known to hold no region (it is not looked through for one).
std::optional<served::PublishedVersion> KeepPageVersion(const std::string& base, const std::string& site,
                                                        std::string_view page, bool plain = false);

// Keeps bytes, the page at path as a load noted it with identity noted, as a
// version of site in the served folder base: by a link when it may be
// (above), else by a copy. linked is told right after the link (tests stop
// there). data_synced: the page's data was synced while it had the noted
// identity (the lane's own write), so the link needs only its folder's sync.
// plain: bytes are known to hold no block-editor region (the note says so).
// tells_writes: every write to the page since it was noted shows in its
// identity (PlacedPage::tells_writes); the linked file is then taken to
// hold bytes without being read back while it has the identity the link
// gave it (checked as noted right before the link). with_write is told
// true between the link and its syncs (served::LinkBackup; it may wait for
// the write the syncs are to go with), or false before the bytes are
// copied; sync_dir syncs the history folder (served::SyncDirectory when
// empty).
KeptPage KeepNotedPage(const std::string& base, const std::string& site, const std::string& path,
                       const base::FileIdentity& noted, const std::string& bytes,
                       const std::function<void()>& linked = nullptr, bool data_synced = false, bool plain = false,
                       bool tells_writes = false, const std::function<void(bool linked)>& with_write = nullptr,
                       const served::SyncDirectoryFn& sync_dir = nullptr);

// Ends the sharing of kept's file with the page at path, when the page is
// still that file: the version's name is removed while the page holds the
// kept bytes (nothing is lost), else the bytes are kept by a copy first,
// which becomes kept's version. kept is then no longer shared. False when
// a copy was due and could not be made (the link then stays).
bool UnshareKept(const std::string& base, const std::string& site, const std::string& path,
                 const std::string& bytes, KeptPage& kept);

// Removes the versions of site that are the page at path's own file (what a
// save killed before its rename leaves); gives their names. Only under the
// page's path lock, where no save of it is under way.
std::vector<std::string> RemoveLeftLinks(const std::string& base, const std::string& site, const std::string& path);

}  // namespace fernwick::commits
