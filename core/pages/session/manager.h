// The session registry of one site: its registered documents and the
// folders its pages may read (read roots).
//
// Documents are registered under a random token (paths.h) and by
// their canonical path inside the home folder; a registration's provenance
// flags only grow, its token never changes, a move keeps every state of the
// document and remembers its earlier paths. A read root is a folder strictly
// inside home, without hidden components, that carries at least one of the
// marks opened (the folder of a document opened by the person), granted (the
// person granted read access; persisted through Snapshot) and trusted (a
// trusted folder of the site); files are opened through it with a confined
// handle (root_dir.h) and never leave it.
//
// The change callback (SetOnChange) says when the persisted snapshot must be
// written again: false after additions, true after something was taken away.
// Callbacks (guard, served owner, stranger, change) run while the registry's
// lock is held: they must not call back into the registry.
//
// Lock order: a document's write lock (File::Lock) before the registry's.
// Once RevokeAll ran, the registry stays empty and refuses every
// registration and root with ErrRevoked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/pages/session/root_dir.h"
#include "core/pages/session/file.h"
#include "core/pages/session/paths.h"
#include "lib/base/error.h"

namespace fernwick::server::session {

// One registration as listed by Registrations.
struct RegistrationInfo {
  std::string path;
  Provenance via = 0;
};

// One registration as persisted and restored.
struct RestorableRegistration {
  std::string path;
  Provenance via = 0;
  std::string token;
  int64_t used = 0;  // day of last use
  bool operator==(const RestorableRegistration&) const = default;
};

// What the program area persists so that save permission survives a restart.
struct Snapshot {
  std::vector<RestorableRegistration> registrations;
  std::vector<std::string> granted_roots;
};

// One item of Restore that failed, with its error.
struct RestoreFailure {
  std::string path;
  base::Error error;
};

// The kinds of mark of a read root. kGrantedOnce is a grant for this run
// only ("allow once"): it reads like kGranted but is never persisted, and a
// kept grant of the same folder stays kept.
enum class RootMark { kOpened, kGranted, kGrantedOnce, kTrusted };

// A root found for an asset path.
struct AssetRootInfo {
  std::string root;  // the root folder
  std::string rel;   // the path relative to it
  bool opened = false;
  bool found = false;
  bool granted_only = false;  // readable through a read grant and nothing else
};

// The answer of OpenAsset.
struct AssetOpen {
  std::optional<OpenedFile> file;  // set when the open succeeded
  bool found = false;              // a root covers the path
};

class Manager {
 public:
  using PathTest = std::function<bool(const std::string& path)>;
  using ChangeFn = std::function<void(bool taken)>;

  // A registry over home, normalized (symbolic links resolved, cleaned).
  static std::shared_ptr<Manager> New(std::string_view home);
  // A registry over an already normalized home folder.
  explicit Manager(std::string home_dir) : home_dir_(std::move(home_dir)) {}
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Setters; call before the site serves its first request.
  void SetGuard(PathTest guard);
  void SetServedOwner(PathTest owner);
  void SetStranger(PathTest stranger);
  // Documents registered earlier keep the callback they were given.
  void SetOnChange(ChangeFn fn);
  // File-only mode (a single document or installed app); no way back.
  void SetFileOnly();
  bool FileOnly() const;
  // The normalized home folder.
  const std::string& HomeDir() const { return home_dir_; }

  // Registers path with flags under a new token (or adds flags to an
  // existing registration).
  base::Result<std::shared_ptr<File>> Register(std::string_view path, Provenance via);
  // Puts back a persisted registration with its token.
  base::Result<std::shared_ptr<File>> RestoreRegistration(std::string_view path, Provenance via,
                                                          std::string_view token);
  // Follows a document moved from old_path to new_path (same File answered).
  // A missing registration gives ErrNotExist (base::kNotExist).
  base::Result<std::shared_ptr<File>> MoveRegistration(std::string_view old_path, std::string_view new_path);
  // Removes the registration at exactly path; false when there was none.
  bool Unregister(std::string_view path);
  // The document of a token (marks it used today).
  std::shared_ptr<File> Lookup(std::string_view token);
  // The document registered at exactly path (does not mark use).
  std::shared_ptr<File> LookupByPath(std::string_view path) const;
  // A document that answers for path as one of its earlier paths.
  std::shared_ptr<File> LookupByEarlierPath(std::string_view path) const;
  // The provenance registered at exactly path; 0 when none.
  Provenance Via(std::string_view path) const;
  // Every registration, in no fixed order.
  std::vector<RegistrationInfo> Registrations() const;
  // A number that moves on whenever a path is registered, moved or
  // unregistered: the same number means the same Registrations paths.
  uint64_t PathsGeneration() const { return paths_changes_.load(std::memory_order_acquire); }
  // Every registration and kept granted root (empty when revoked); grants
  // made for this run only (GrantCanonicalRootOnce) are left out.
  Snapshot TakeSnapshot() const;
  // Restores a snapshot: RestoreRegistration of each registration, then
  // GrantCanonicalRoot of each granted root; failures are listed and the
  // next item is tried. Identity checks of the files are the caller's.
  std::vector<RestoreFailure> Restore(const Snapshot& snap);

  // Read roots.
  // Grants read access to folder (symbolic links resolved first).
  base::Status GrantReadRoot(std::string_view folder);
  // Grants read access to an already canonical folder (kept in the snapshot).
  base::Status GrantCanonicalRoot(std::string_view folder);
  // Grants read access to an already canonical folder for this run only:
  // listed by ReadGrants, never in the snapshot.
  base::Status GrantCanonicalRootOnce(std::string_view folder);
  // Installs a trusted folder as a root (no change callback).
  base::Status InstallTrustedRoot(std::string_view folder);
  // Whether a trusted root holds path strictly inside it.
  bool TrustedCovers(std::string_view path) const;
  // Clears the granted mark of every root that is SamePath of folder.
  void RevokeReadRoot(std::string_view folder);
  // Clears the trusted mark of the root at exactly folder.
  void RevokeTrustedRoot(std::string_view folder);
  // Closes every root, forgets everything, refuses all from now on.
  void RevokeAll();
  // Sorted folders that are granted and readable for no other reason.
  std::vector<std::string> ReadGrants() const;
  // Whether path may be offered to the person as a read grant.
  bool CanGrant(std::string_view path) const;
  // The deepest root that covers path and the path relative to it.
  AssetRootInfo AssetRoot(std::string_view path) const;
  // Opens path read-only through the deepest root that covers it; reopens
  // once a root whose folder was replaced on disk. found = false (no error)
  // when no root covers the path; an error always means a root covered it
  // (kNotExist for a missing file, kOutside for a name that would leave it).
  base::Result<AssetOpen> OpenAsset(std::string_view path);
  // Opens path through the deepest root that covers it when no symbolic
  // link lies on its way below the root (the path is then its own resolved
  // form). An error when no root covers it, a link is on the way or the
  // open fails; kNotExist only when a name on the way is missing before
  // any link, below the folder that is at the root's path now.
  base::Result<OpenedFile> OpenAssetWithoutLinks(std::string_view path) const;

 private:
  struct ReadRoot {
    std::string path;
    bool opened = false;
    bool granted = false;
    bool once = false;  // the grant is for this run only (not persisted)
    bool trusted = false;
    RootDir root;
    bool Marked() const { return opened || granted || trusted; }
  };

  base::Result<std::shared_ptr<File>> RegisterWith(std::string_view path, Provenance via, std::string_view token);
  // REQUIRES: mu_ held for writing.
  bool HoldsStrangerLocked(const std::string& path) const;
  void ChangedLocked(bool taken) const {
    if (on_change_) on_change_(taken);
  }
  // REQUIRES: mu_ held for writing.
  base::Status InstallReadRootLocked(const std::string& folder, RootMark mark);
  // REQUIRES: mu_ held for writing.
  void ReleaseOpenedRootLocked(const std::string& folder);
  base::Status InstallValidatedRoot(std::string_view folder, RootMark mark);
  base::Status InstallCanonicalRoot(std::string_view folder, RootMark mark);
  // REQUIRES: mu_ held. The deepest covering root (or nullptr) and the rest.
  std::pair<const ReadRoot*, std::string> BestRootLocked(std::string_view path) const;
  base::Result<AssetOpen> OpenAssetOnce(std::string_view path) const;
  bool ReopenReplacedRoot(std::string_view path);

  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<File>, std::less<>> by_token_;
  std::map<std::string, std::string, std::less<>> by_path_;
  std::atomic<uint64_t> paths_changes_{0};  // moves on at each change of by_path_
  std::map<std::string, ReadRoot, std::less<>> read_roots_;
  const std::string home_dir_;
  PathTest guard_;
  PathTest served_owner_;
  bool revoked_ = false;
  ChangeFn on_change_;
  PathTest stranger_;
  bool file_only_ = false;
};

}  // namespace fernwick::server::session
