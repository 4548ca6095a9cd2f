// The steps of one page save or data write through the save lane
// (CommitHost::SaveChecked), in the order they run, each with what it
// promises the next:
//
//   1. CheckReadRequired: the live-room service's read-required rule; a
//      refusal ends the save before anything is kept or written.
//   2. KeepReplacedBytes: the bytes on disk now are in the history, or on
//      their way there (a version being kept beside the write, waited for
//      before the rename); a page whose bytes cannot be kept ends the save
//      ("backup-failed") with nothing written.
//   3. StartBeside: the work that need not hold up the write is under way
//      on side tasks (the page's temporary, the old and new data reads).
//   4. Place: the new bytes are written to a temporary and synced; the
//      check before the rename (BeforeRename) finds the replaced version in
//      the history and every change made outside since it was read kept as
//      a version; the swap hands back what the page held at that instant,
//      kept too when it is news (Displaced), else the swap is undone and the
//      save refused. On success the page holds the new bytes and its folder
//      is synced (or the failure is given as it came).
//   5. AfterPlacing: the new bytes' version is kept (before the answer, or
//      after it by a worker that the next save takes over); the page is
//      noted for the next save, its tag recorded, open copies and the
//      data-loss guard told; the result is made.
//
// Every side task a step starts belongs to the run and is waited for when
// the run ends, whichever step ended it: the run's members are declared in
// the order the steps first need them, so that each task is waited for
// before anything it reads goes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/served/commits/commit_host.h"
#include "core/served/commits/early_keep.h"
#include "core/served/commits/later_version.h"
#include "core/served/commits/page_data.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/version_files.h"
#include "lib/base/beside.h"
#include "lib/base/file_identity.h"

namespace fernwick::commits {

// A refused write's result.
CommitResult RefusedResult(std::string reason);
// Keeps page by a copy, as KeepPageVersion does, as a kept page.
KeptPage CopiedPage(const std::string& base, const std::string& site, std::string_view page);
// Keeps content, the page at path as a load noted it with identity noted, as
// a version of name's history ahead of the rename: by the page's own file
// where it may be (served/commits/noted_keep.h), the sharing ended by Unshare.
// With later, content is the page as the last save placed it, its version
// kept after that save's answer (later_version.h): taken over when not begun
// yet (the page's data synced already by that save), else waited for and
// copied when it kept nothing. plain: the note knows content holds no
// block-editor region. tells_writes: every write since the note shows in
// the page's identity (KeepNotedPage). sync_dir: the history folder's
// sync after a link (served::SyncDirectory when empty). written_ahead: the
// new bytes went to the disk as they came, so that the write's own flush is
// short even for a large page (the link is then flushed with it where the
// file system journals every change at once, as a small page's is).
std::shared_ptr<EarlyKeep> KeepNotedAhead(const std::string& base, const std::string& name, const std::string& path,
                                          std::shared_ptr<const std::string> content, const base::FileIdentity& noted,
                                          const std::function<void()>& linked,
                                          std::shared_ptr<LaterVersion> later = nullptr, bool plain = false,
                                          bool tells_writes = false, served::SyncDirectoryFn sync_dir = nullptr,
                                          bool written_ahead = false);

// Ends the sharing of kept with the page at path once the lane is done with
// it (served/commits/noted_keep.h): a save ended before its rename leaves none.
struct UnshareOnExit {
  std::shared_ptr<EarlyKeep> keep;
  UnshareOnExit() = default;
  UnshareOnExit(const UnshareOnExit&) = delete;
  UnshareOnExit& operator=(const UnshareOnExit&) = delete;
  ~UnshareOnExit() {
    if (keep) (void)keep->Unshare();
  }
};

struct CommitHost::SaveRun {
  // logical: the page as it is to be stored logically; file: its file part
  // (empty for a plain page, whose file part is logical); marks: what
  // logical may hold.
  SaveRun(CommitHost& host, CommitRequest& req, bool data_write, const std::string& path, std::string logical,
          std::string file, PageMarks marks);
  SaveRun(const SaveRun&) = delete;
  SaveRun& operator=(const SaveRun&) = delete;

  // Step 1 (see the file comment): the refusal, or none.
  std::optional<CommitResult> CheckReadRequired();
  // Step 2: the refusal when the replaced bytes cannot be kept, or none.
  std::optional<CommitResult> KeepReplacedBytes();
  // Step 3.
  void StartBeside();
  // Step 4: the refusal or failure when the page was not placed, or none.
  base::Result<std::optional<CommitResult>> Place();
  // Step 5. REQUIRES: Place placed the page.
  CommitResult AfterPlacing();

 private:
  // The island of the writer's own bytes, read once, when the writer reads
  // them (null otherwise).
  std::shared_ptr<const PageIsland> WritersIsland();
  // Waits for the replaced bytes' version kept beside the write; false when
  // it could not be kept. REQUIRES: within or after Place.
  bool ReplacedInHistory();
  // The page's new data read (or offered by the writer) into island.
  void ReadIsland();
  // The check before the rename (see the file comment): ok, or the error
  // that stops the write (NotKept when something could not be kept).
  base::Status BeforeRename();
  // Once the page changed after its version was linked to it: the bytes the
  // version held kept by a copy, the link gone; false when that failed.
  bool KeepLinkedApart();
  // What the swap is expected to take out of the page: what the check last
  // saw (the replaced content, or the latest outside change it kept).
  std::string_view ExpectedOut() const;
  // Its identity, when the check last saw the page by it and every write
  // since the page was noted shows in it (asked right before the swap).
  std::optional<base::FileIdentity> ExpectedIdentity() const;
  // What the swap took out, when it is not ExpectedOut: kept as a version,
  // else the error that undoes the write.
  base::Status Displaced(std::string_view old);
  // The work of the page's wait for the disk, on one side task: the bytes
  // of the page's note copied, the data read and the guard told ahead, the
  // caller's own work of that time.
  void AfterWriteWork();
  void CopyNoteBytes();
  void ReadDataForGuard();

  CommitHost& host_;
  CommitRequest& req_;
  const bool data_write_;
  const std::string& path_;
  std::string file_;
  const PageMarks marks_;
  // The page's bytes are held once from here on: the note, the guard and
  // the result share them (and a plain page's file part is they).
  const std::shared_ptr<const std::string> logical_bytes_;
  const std::string& logical_;
  const bool plain_;
  const bool as_sent_;
  // A plain page's file part is logical itself: file comes empty and is
  // made, for the result alone, beside the write.
  const std::string& part_;
  // The writer reads the island of its bytes, while they are the page this
  // lane writes (nothing split off, nothing made canonical): once, for the
  // read-required check or beside the write.
  const bool writer_reads_;
  std::optional<std::shared_ptr<const PageIsland>> writers_read_;

  // Step 2.
  ReplacedVersion replaced_;
  // A page no version holds yet, kept beside the new bytes' write.
  std::shared_ptr<EarlyKeep> keeping_replaced_;
  // A version kept by the page's own file shares no file with the page once
  // the lane is done.
  UnshareOnExit unshare_on_exit_;
  // The check before the rename knows the page by its identity after the
  // link.
  std::optional<base::FileIdentity> linked_identity_;

  // Step 3.
  std::optional<base::Result<served::AtomicTemp>> temp_;
  std::optional<base::Beside> making_temp_;
  const bool large_;
  const std::string data_key_;
  std::shared_ptr<const PageIsland> prev_island_;
  std::shared_ptr<const std::string> prev_bytes_;  // (its bytes, shared; an empty page has none)
  std::optional<base::Beside> reading_prev_;
  std::shared_ptr<const PageIsland> island_;
  std::optional<base::Beside> reading_new_;

  // Step 4: what the check last saw, and what it kept.
  const std::string* known_ = nullptr;
  std::optional<base::FileIdentity> known_identity_;
  std::string kept_change_;
  bool check_kept_ = false;
  bool check_failed_ = false;
  // The new bytes' version (see AfterPlacing) and the guard's work ahead.
  const std::string site_;
  bool keep_new_ = false;
  bool keep_beside_ = false;
  std::optional<base::Result<served::PreparedVersion>> prepared_;
  std::string stored_digest_;
  // The identity the write placed the page with, when every later write
  // shows in it (the next save's swap then need not read what it takes out).
  std::optional<base::FileIdentity> placed_identity_;
  std::string prov_;
  DataLossGuardArgs guard_ahead_;
  bool version_is_page_ = false;
  bool keep_later_ = false;
  bool published_ = false;   // set by the keeper, read once it is done
  std::string new_version_;  // the name of the kept version of file
  // The replaced page's file, kept as a spare or removed beside what
  // follows its placing; waited for before the write is answered.
  std::optional<base::Beside> removal_;
  std::shared_ptr<const std::string> note_bytes_;
  const bool note_fits_;
  std::optional<base::Beside> side_work_;
  std::optional<base::Result<std::string>> stored_;
  // A version prepared beside the write that the keeper did not name.
  bool have_prepared_ = false;
};

}  // namespace fernwick::commits
