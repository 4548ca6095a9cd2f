// Earlier states of a served folder's documents, kept as plain files.
//
// A page's versions lie in .corvanta/versions/SITE/ (SITE: its path without
// the page extension), another file's in .corvanta/versions/<path without
// its extension>/ with the file's own extension, recovered copies in
// .corvanta/recovered/SITE/. A version is published by a hard link (or,
// where links fail, a rename that never replaces) from a synced temporary
// ".corvanta-ver-<16 hex>.tmp", so no version is ever overwritten and two
// publishers never share a name. Pruning, at most once an hour per folder,
// keeps the 20 newest, those of the last 60 days and the pinned ones; a
// version is pinned by an empty marker "<name>.pinned" beside it. Every
// write and removal here first checks the real-directory chain of its folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/served/storage/clock.h"
#include "core/served/storage/sync_directory.h"
#include "core/served/storage/version_name.h"
#include "lib/base/error.h"
#include "lib/base/file_identity.h"
#include "lib/base/opened_file.h"

namespace fernwick::served {

inline constexpr std::string_view kVersionsDir = ".corvanta/versions";
inline constexpr std::string_view kRecoveredDir = ".corvanta/recovered";
inline constexpr std::string_view kPinSuffix = ".pinned";
inline constexpr int kKeepNewest = 20;
inline constexpr int64_t kKeepMs = 5184000000;       // 60 days
inline constexpr int64_t kPruneEveryMs = 3600000;    // one hour

// One key-value pair reported to an observer.
struct VersionField {
  std::string key;
  std::string value;
};

// Optional listeners of what keeping versions did; absent ones are skipped.
struct VersionObserver {
  std::function<void(const std::string& event, const std::vector<VersionField>&)> emit;
  std::function<void(const std::string& level, const std::string& tag, const std::string& message,
                     const std::vector<VersionField>&)>
      log;
  std::function<void(const std::string& level, const std::string& message)> console;
};

// A kept version.
struct PublishedVersion {
  std::string Filename;
  std::string Full;
};

// Publishes bytes as a new version in folder with the extension (dot
// included; may be empty) at the clock's current time; gives the version.
base::Result<PublishedVersion> PublishVersion(const std::string& folder, std::string_view ext, std::string_view data,
                                              const Clock& clock = SystemClock());

// Keeps a page's bytes as a version of SITE in the served folder base; none
// when nothing could be kept (the observer hears why).
std::optional<PublishedVersion> CreateBackup(const std::string& base, const std::string& site, std::string_view data,
                                             const VersionObserver* obs = nullptr,
                                             const Clock& clock = SystemClock());
// A page version's bytes written and synced under a temporary name in its
// history folder, published later: the slow part of keeping a version can
// run beside other work. PublishBackup gives it its name (as CreateBackup
// would at that moment); DiscardPrepared removes an unwanted one.
struct PreparedVersion {
  std::string base, site, folder, temp;
  bool stamped = false;  // the folder's identity and time before the temporary
  uint64_t stamp_ino = 0;
  int64_t stamp_mtime_ns = 0;
};
base::Result<PreparedVersion> PrepareBackup(const std::string& base, const std::string& site, std::string_view data);
std::optional<PublishedVersion> PublishBackup(const PreparedVersion& prepared, const VersionObserver* obs = nullptr,
                                              const Clock& clock = SystemClock());
void DiscardPrepared(const PreparedVersion& prepared);

// Keeps the page file held open as page as a version of SITE without a
// copy: the file itself gets the version's name (a second link, made
// through its descriptor), its data is synced (unless data_synced: the
// caller synced it and it has not changed since) and then the history
// folder. The caller has made sure the file holds the bytes to keep. kLinkRefused
// when the file system gives files no second name (the caller copies them
// instead); any failure leaves no name behind. With as_noted, the file is
// linked only while it still has that identity, looked at right before the
// link, and linked_as hears its identity right after it: a change since,
// its times set back or not, shows as another identity, not hidden by the
// link's own change. before_sync is waited for between the link and the
// syncs (the caller's write that the folder's sync is to go with);
// sync_dir syncs the folder (SyncDirectory when empty).
inline constexpr std::string_view kLinkRefused = "link_refused";
base::Result<PublishedVersion> LinkBackup(const std::string& base, const std::string& site,
                                          const base::OpenedFile& page, const Clock& clock = SystemClock(),
                                          const std::function<void()>& linked = nullptr, bool data_synced = false,
                                          const base::FileIdentity* as_noted = nullptr,
                                          std::optional<base::FileIdentity>* linked_as = nullptr,
                                          const std::function<void()>& before_sync = nullptr,
                                          const SyncDirectoryFn& sync_dir = nullptr);

// The same for another file, by its slash-separated path.
std::optional<PublishedVersion> CreateBinaryBackup(const std::string& base, const std::string& path,
                                                   std::string_view data, const VersionObserver* obs = nullptr,
                                                   const Clock& clock = SystemClock());
// Keeps a recovered copy of the document doc (a page path).
base::Result<PublishedVersion> PublishRecoveredCopy(const std::string& base, const std::string& doc,
                                                    std::string_view data, const Clock& clock = SystemClock());

// Prunes folder now (see the file comment); gives the number of names kept
// and the names removed.
std::pair<int, std::vector<std::string>> PruneSiteVersions(const std::string& base, const std::string& folder,
                                                           int64_t now_ms, const VersionObserver* obs = nullptr);
// Prunes folder when it was not pruned in the last hour by this process.
void MaybePrune(const std::string& base, const std::string& folder, const VersionObserver* obs,
                const Clock& clock);

// Pins a version of folder so that pruning keeps it.
base::Status PinVersion(const std::string& base, const std::string& folder, std::string_view name);
// Whether the version is pinned.
bool VersionPinned(const std::string& folder, std::string_view name);

// The name of one of the three newest versions of folder whose content is
// exactly data, or empty.
std::string RecentVersionHolding(const std::string& folder, std::string_view data);

// The versions of folder that can be examined, newest first.
std::vector<VersionEntry> ListVersions(const std::string& folder);

}  // namespace fernwick::served
