// The commit host of one served folder: every write of a document into the
// folder goes through it.
//
// Commit looks the write kind up (served::WriteKindOf), resolves the write
// path, and holds that path's lock while CommitLocked checks the folder and
// the precondition, settles a program's If-Match, runs the kind's lane and
// reports the result. The lanes (save, exact, create, replace, rebase) keep
// the bytes they replace as a version before they write, so no write loses
// an earlier state; a lane that cannot keep them refuses "backup-failed".
//
// While the live-room service is attached (service set and not detached),
// every write of a page document is put before it (consult_lane.cc): the
// save, replace and rebase lanes ask it to admit the write and write what
// it gives, the exact and create lanes of page text only settle; a path
// whose settle failed is refused "unconfirmed" until the service
// reconciles it. ObserveOutside tells it of changes made outside.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/served/commits/commit_hooks.h"
#include "core/served/commits/commit_types.h"
#include "core/served/commits/page_marks.h"
#include "core/served/commits/placed_pages.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/consent.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/snapshot_store.h"
#include "core/history/atomic_save/spare_temps.h"
#include "core/served/service_link/link.h"
#include "core/carried/page_runtime/releases.h"
#include "lib/base/beside.h"
#include "lib/base/error.h"

namespace fernwick::dataguard {
class Queue;  // job_queue.h
}

namespace fernwick::commits {

// From this size on a page's write takes long enough to hide a hand-off to
// another thread: the work around it (making its temporary, its digest, the
// copies and reads the lane needs afterwards) starts beside it at once. A
// smaller page's write makes its own temporary and hands that work off only
// once its bytes wait for the disk, so that it does not hold up their write.
inline constexpr size_t kLargePageBytes = size_t{1} << 20;

class Consultation;  // consultation.h
class LaterVersion;  // later_version.h

// How many workers of a folder keep versions of saved pages after their
// saves were answered (each page has at most one being kept at a time), and
// how many such versions, and bytes of them, may wait at once.
inline constexpr size_t kLaterVersionWorkers = 4;
inline constexpr size_t kLaterVersionsWaiting = 64;
inline constexpr size_t kLaterVersionBytes = size_t{128} << 20;

// A document's bytes and their entity tag.
struct ReadFileState {
  std::string Bytes;
  std::string Checksum;
};

// What the save lane's keeping of the replaced bytes found.
struct ReplacedVersion {
  std::shared_ptr<const std::string> content;  // the whole file; null when it did not exist
  std::string name;                            // the version that holds its file part
  bool kept = false;
  // The file's identity when content came from a note (what the lane last
  // placed there or a page load last read, see placed_pages.h): while the
  // file keeps it, it holds content.
  std::optional<base::FileIdentity> identity;
  // With identity: the note knows content holds no block-editor region.
  bool plain = false;
  // With identity: every write to the file after it was noted shows in it
  // (PlacedPage::tells_writes).
  bool tells_writes = false;
  // Set when the caller asked to keep the version itself (see
  // KeepReplacedVersion): content's file part, which no version holds yet,
  // is to be kept before the page is written over. pending_file is that
  // part when it was split off here; without it the caller splits content.
  bool keep_pending = false;
  std::optional<std::string> pending_file;
  // With keep_pending: content's version, still being kept after the save
  // that placed it (later_version.h); the caller waits for it before it
  // writes the page over.
  std::shared_ptr<LaterVersion> later;
};

// The notice text limit: a live notice carries the page up to this size.
inline constexpr size_t kNoticeHTMLLimit = 12582912;
// How many outside changes the save lane's before-rename check keeps.
inline constexpr int kBeforeRenamePasses = 5;

class CommitHost {
 public:
  // An event ring: records a commit and answers its cursor.
  using EventRing = std::function<std::string(const CommitRecord&)>;

  CommitHost(std::string base_dir, std::string root_id, std::shared_ptr<const served::ConsentRegistry> registry,
             std::shared_ptr<CommitHooks> hooks, const wispruntime::Releases* releases);
  // Keeps the versions still waiting to be kept after their saves.
  ~CommitHost();
  // Keeps the versions of saved pages still waiting for their workers now
  // (later_version.h), on this thread; returns once every one begun is kept.
  void KeepWaitingVersions();
  // Removes the page files kept to be the next saves' temporaries
  // (docwrite::SpareTemps): at a clean stop and when the folder is unmounted.
  void DropSpares() { spares_.Clear(); }
  // Those files, for a temporary made ahead of the lane for one of its
  // pages (served::AtomicTemp::Make).
  docwrite::SpareTemps& spares() { return spares_; }
  CommitHost(const CommitHost&) = delete;
  CommitHost& operator=(const CommitHost&) = delete;

  const std::string& base_dir() const { return base_dir_; }
  const std::string& root_id() const { return root_id_; }
  served::SnapshotStore& store() const { return *store_; }
  // The folder's path rules (null only in a host built without them).
  const served::ConsentRegistry* registry() const { return registry_.get(); }
  CommitHooks& hooks() const { return *hooks_; }

  // Set once while the folder's front is built, before any write.
  EventRing events;
  std::function<void(const std::string& root_id, const std::string& name)> onCreate;
  std::function<bool(const std::string& path, std::string_view file)> relayBlocked;
  std::function<void(const std::string& real_path, std::string_view bytes)> onBeforeWrite;
  std::function<std::string(const std::string& real_path, std::string_view html, const std::string& url)>
      appScripts;
  std::string publicHost;
  std::string internalDir;
  // Told before each read of the save lane's before-rename check (pass 1 to
  // 5); lets an observer act exactly between the check's steps.
  std::function<void(int pass)> onCheckPass;
  // Told right after a replaced page's own file is linked as its version
  // (served/commits/noted_keep.h), before that is synced.
  std::function<void()> onVersionLinked;
  // Told on the worker, before it keeps the version of a saved page's new
  // bytes after the save's answer (later_version.h).
  std::function<void()> onLaterVersion;
  // How long that worker waits for the page's next save first.
  std::chrono::milliseconds laterVersionDelay{250};
  // The folder sync of every write, and of the history folder a replaced
  // page is linked into as its version; served::SyncDirectory when empty.
  served::SyncDirectoryFn syncDir;
  // The live-room service's link; none: no write is consulted.
  std::shared_ptr<servicelink::ServiceLink> service;
  // Where failures that answer no one are told (settles, observations).
  std::function<void(const std::string& line)> log;

  // The write for callers that do not hold the path lock.
  base::Result<CommitResult> Commit(const CommitRequest* req);
  // The same for a caller that gives its request up (its bytes are not
  // copied).
  base::Result<CommitResult> Commit(CommitRequest&& req);
  // The write while the caller holds the lock of path.
  base::Result<CommitResult> CommitLocked(CommitRequest& req, std::string_view lane, std::string_view origin,
                                          const std::string& path);
  base::Result<CommitResult> RunLane(CommitRequest& req, std::string_view lane, std::string_view origin,
                                     const std::string& path);
  void Report(const CommitRequest& req, CommitResult& res);
  // RunLane with the live-room service consulted around the write.
  base::Result<CommitResult> RunConsulted(CommitRequest& req, std::string_view lane, std::string_view origin,
                                          const std::string& path);
  // Starts a lane's consultation into out (none: the lane writes on its
  // own), or gives the finished refusal of an unconfirmed path.
  std::optional<CommitResult> BeginLane(CommitRequest& req, const std::string& path, std::string_view lane,
                                        std::string_view origin, std::optional<Consultation>* out);
  // Shows the service a page changed outside ("add", "change", "unlink")
  // and, when it answers with a page to rebase onto, writes that; gives the
  // write path and the stored bytes of a committed rebase.
  std::optional<std::pair<std::string, std::string>> ObserveOutside(const std::string& event,
                                                                    const std::string& name);

  // The lanes.
  base::Result<CommitResult> CommitSave(CommitRequest& req, std::string_view origin, const std::string& path);
  base::Result<CommitResult> CommitExact(CommitRequest& req, const std::string& path);
  base::Result<CommitResult> CommitCreate(CommitRequest& req, const std::string& path);
  base::Result<CommitResult> CommitReplace(CommitRequest& req, const std::string& path);
  base::Result<CommitResult> CommitRebase(CommitRequest& req, const std::string& path);

  // Keeps the file at path as a version of name's SITE (reusing one of the
  // three newest when it holds the file part). With from_placed, a page
  // still as the save lane last placed it is taken from its note (see
  // placed_pages.h) instead of being read: only for a caller whose swap
  // reads what it takes out of the page.
  // With keep_later, a file part no version holds is not kept here but
  // handed back (keep_pending) for the caller to keep before it writes
  // the page over; so is one whose version is still being kept after the
  // save that placed it, when that is the tail taken (its caller took it
  // over, see CommitRequest::Tail). Any other tail taken is waited for
  // before the page or its history is looked at.
  ReplacedVersion KeepReplacedVersion(const std::string& name, const std::string& path, bool from_placed = false,
                                      bool keep_later = false, served::PathTail* taken = nullptr);
  // Starts keeping the page at path as the save lane keeps it on its first
  // save, ahead of that save (early_keep.h): a page a load noted whose
  // history has no folder yet, kept by its own file where it may be
  // (noted_keep.h). Called under the path's lock by a save that goes ahead
  // (handed to it as CommitRequest::KeptAhead), which settles it
  // (EarlyKeep::Unshare) under the same lock once the lane is done; none
  // when there is nothing to keep ahead.
  std::shared_ptr<EarlyKeep> KeepOutsideAhead(const std::string& name, const std::string& path) const;
  // Makes a new temporary beside target and keeps it as target's spare, on
  // the queue of the work after answers: the next save of the page finds
  // one made while nothing waited for it (making a file can take long).
  void MakeSpareLater(const std::string& target);
  // What KeepReplacedVersion gives the save lane for a page kept ahead
  // (req.KeptAhead): pending, the version being the one kept ahead, with
  // the bytes kept and the page's identity when they were noted (the check
  // before the rename finds any change since); not pending without one.
  ReplacedVersion KeptAheadVersion(const CommitRequest& req) const;
  // Notes that the page at path now holds bytes (whose SHA-256 in hex is
  // digest, when known; plain: they hold no block-editor region), kept as
  // version of name's SITE (see placed_pages.h); an empty version or no
  // bytes forgets the page.
  // placed: the identity the write placed the page with, when every later
  // write shows in it (SwappedOut::placed); a note of it says so.
  void NotePlaced(const std::string& name, const std::string& path, const std::string& version,
                  std::shared_ptr<const std::string> bytes, std::string digest = {}, bool plain = false,
                  const std::optional<base::FileIdentity>& placed = std::nullopt);
  // Starts keeping bytes, the file part the save lane just placed at path
  // (as NotePlaced notes it), as a version of name's SITE after the answer
  // (later_version.h): noted, and left on the path as its tail. REQUIRES:
  // the caller holds path's lock. False when the page is not as placed, or
  // when kLaterVersionsWaiting versions (or kLaterVersionBytes) wait already:
  // the caller keeps the version itself.
  bool KeepLater(const std::string& name, const std::string& path, std::shared_ptr<const std::string> bytes,
                 std::string digest, bool plain, const std::optional<base::FileIdentity>& placed = std::nullopt);
  // The read-required refusal of a program write, or none. The islands of
  // the pages before and after are the writer's when it read them
  // (req.PrevIsland; new_island gives the one of logical, or null).
  std::optional<ServiceRefusal> ReadRequired(const CommitRequest& req, std::string_view logical,
                                             const std::function<std::shared_ptr<const PageIsland>()>& new_island) const;

  base::Status FolderGone() const;
  base::Result<bool> PreconditionFailed(const CommitRequest& req, const std::string& path) const;
  // The file part and logical page of a page about to be written.
  // (html is moved into the logical page when nothing splits off it.)
  base::Result<std::pair<std::string, std::string>> SplitWrite(const std::string& name, std::string html,
                                                              bool compose_from_stored) const;
  // The page in canonical form. marks, when given, hears the marks of the
  // page given back (MarksOf); they say it holds no local runtime address
  // only when the page held none at all and is given back unchanged (it is
  // then its own canonical form for good: a second pass finds nothing).
  std::string CanonicalForWrite(std::string html, PageMarks* marks = nullptr) const;
  // The same for html whose marks are known already (MarksOf(html)).
  std::string CanonicalForWrite(std::string html, const PageMarks& found, PageMarks* marks) const;
  // Whether the save lane holds the island of page for the document name
  // (so a write replacing page need not hand it over: CommitRequest).
  bool HoldsIsland(const std::string& name, std::string_view page) const;
  std::string ProjectLiveHTML(const std::string& name, const std::string& path, std::string_view html) const;
  // What the rename took out of the document: expected gives the bytes the
  // caller holds it to be (asked right after the swap); heard hears the
  // bytes when they are other than those (or when no expected is given).
  struct SwappedOut {
    std::function<std::string_view()> expected;
    // Fails when what came out could not be kept: the write is undone.
    std::function<base::Status(std::string_view)> heard;
    // The page's identity while it holds expected, when every later write
    // shows in it (served::AtomicWriteOptions::displaced_identity), or none.
    std::function<std::optional<base::FileIdentity>()> identity;
    // Hears the written page's identity when every later write shows in it
    // (served::AtomicWriteOptions::placed_identity). (No initializer here: the
    // enclosing class gives {} as a default argument; {} makes it null.)
    std::optional<base::FileIdentity>* placed;
  };
  // Puts a logical page on disk; gives the stored bytes. displaced hears
  // what the rename took out of the document, when it could be seen;
  // digest, when given, receives the stored bytes' SHA-256 in hex; placed is
  // told once the page is in place, before its folder is synced. With
  // removal, the file holding the bytes the rename took out is kept as the
  // page's next temporary or removed (docwrite::SpareTemps) on that side task
  // (which the caller waits for) instead of before the folder's sync.
  // plain: logical is known to hold no block-editor region (it is stored
  // as it is, with no page state to keep). temp: a temporary made ahead
  // for path, taken by the write. syncing is told once the bytes are
  // written and wait for the disk (see AtomicWriteOptions::syncing), for a
  // small page on the side task that makes the digest (so that the write
  // hands off one task only); it should only start its own work, and it is
  // done before this returns. digest_from: the digest of bytes the page
  // held, with its stops, from which the digest is made where they part.
  // written is told on the write's own thread once the bytes are out, before
  // their sync (AtomicWriteOptions::written).
  base::Result<std::string> PlaceBytes(const std::string& name, const std::string& path, std::string_view logical,
                                       std::function<base::Status()> step,
                                       SwappedOut displaced = {},
                                       std::string* digest = nullptr, std::function<void()> placed = {},
                                       std::optional<base::Beside>* removal = nullptr, bool plain = false,
                                       served::AtomicTemp* temp = nullptr, std::function<void()> syncing = {},
                                       const base::Sha256Stops* digest_from = nullptr,
                                       std::function<void()> written = {});

 private:
  // The state and steps of one run of SaveChecked (save_run.h).
  struct SaveRun;
  // marks: what logical may hold (all by default); one without a
  // block-editor region is plain (its file part is logical: file is given
  // empty), and one that holds no local runtime address either is
  // req.Bytes itself.
  base::Result<CommitResult> SaveChecked(CommitRequest& req, bool data_write, const std::string& path,
                                         std::string logical, std::string file, PageMarks marks = {});

  std::string base_dir_;
  std::string root_id_;
  std::shared_ptr<const served::ConsentRegistry> registry_;
  served::FilePathLocks* locks_;
  std::shared_ptr<CommitHooks> hooks_;
  std::shared_ptr<served::SnapshotStore> store_;
  // The workers of KeepLater, by page path, and the versions they keep.
  std::unique_ptr<dataguard::Queue> later_;
  std::mutex laters_mu_;
  std::vector<std::weak_ptr<LaterVersion>> laters_;  // guarded by laters_mu_
  const wispruntime::Releases* releases_;
  // The page files its saves swapped out, kept to be written over by the
  // next save of the same page; removed with the host.
  docwrite::SpareTemps spares_;
};

// The file at path; none when it does not exist.
base::Result<std::optional<ReadFileState>> ReadFile(const std::string& path);
// The same without the entity tag.
base::Result<std::optional<std::string>> ReadBytes(const std::string& path);
// The file's modification time in Unix nanoseconds; none when unreadable.
std::optional<int64_t> MtimeNs(const std::string& path);
// Whether name ends in ".html" or ".fernwick", in any letter case.
bool IsPageDocument(std::string_view name);
// The compiled utility stylesheet a page links, empty when none.
std::string TailwindCSSName(std::string_view page);
// The logical page of the document at path; none when it does not exist.
base::Result<std::optional<std::string>> CurrentLogical(const std::string& base, const std::string& name,
                                                        const std::string& path);
// A document's current bytes and, when it differs from them, its logical
// page: one read of the file.
struct CurrentPage {
  std::string stored;
  std::optional<std::string> composed;
  const std::string& logical() const { return composed ? *composed : stored; }
};
// The document at path; none when it does not exist.
base::Result<std::optional<CurrentPage>> ReadCurrentPage(const std::string& base, const std::string& name,
                                                         const std::string& path);

}  // namespace fernwick::commits
