// The steps of the save lane (see save_run.h).
#include "core/served/commits/save_run.h"

#include <fmt/format.h>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/go_signal.h"
#include "core/served/commits/placed_pages.h"
#include "core/served/storage/clock.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/sidecars.h"
#include "core/served/storage/version_name.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/filepath.h"
#include "lib/base/journaled.h"
#include "lib/base/pass_times.h"

namespace fernwick::commits {

namespace {
base::PassTime guard_read_pass("folder.guard_read");
}  // namespace

CommitResult RefusedResult(std::string reason) {
  CommitResult r;
  r.Outcome = kRefused;
  r.Reason = std::move(reason);
  return r;
}

KeptPage CopiedPage(const std::string& base, const std::string& site, std::string_view page) {
  return KeptPage{KeepPageVersion(base, site, page), std::nullopt};
}

std::shared_ptr<EarlyKeep> KeepNotedAhead(const std::string& base, const std::string& name, const std::string& path,
                                          std::shared_ptr<const std::string> content, const base::FileIdentity& noted,
                                          const std::function<void()>& linked, std::shared_ptr<LaterVersion> later,
                                          bool plain, bool tells_writes, served::SyncDirectoryFn sync_dir,
                                          bool written_ahead) {
  const std::string site = served::BackupSiteName(name);
  // (A large page's bytes take long to go out, unless they went as they
  // came: its version's syncs are done sooner beside them.)
  const bool syncs_with_write = content && (content->size() < kLargePageBytes || written_ahead) &&
                                base::JournalsGlobally(noted.dev, base::filepath::Dir(path));
  return std::make_shared<EarlyKeep>(
      std::move(content), noted,
      [base, site, path, noted, linked, later = std::move(later), plain, tells_writes, sync_dir = std::move(sync_dir)](
          const std::string& page, const EarlyKeep::WithWrite& with_write) -> KeptPage {
        if (!later)
          return KeepNotedPage(base, site, path, noted, page, linked, /*data_synced=*/false, plain, tells_writes,
                               with_write, sync_dir);
        if (later->TakeOver()) {
          KeptPage kept = KeepNotedPage(base, site, path, noted, page, linked, /*data_synced=*/true, plain,
                                        tells_writes, with_write, sync_dir);
          later->End(kept.version);
          return kept;
        }
        with_write(false);
        later->Await();
        if (auto kept = later->Kept()) return KeptPage{std::move(kept), std::nullopt};
        return KeptPage{served::CreateBackup(base, site, page), std::nullopt};
      },
      [base, site, path](const std::string& page, KeptPage& kept) { return UnshareKept(base, site, path, page, kept); },
      syncs_with_write);
}

CommitHost::SaveRun::SaveRun(CommitHost& host, CommitRequest& req, bool data_write, const std::string& path,
                             std::string logical, std::string file, PageMarks marks)
    : host_(host),
      req_(req),
      data_write_(data_write),
      path_(path),
      file_(std::move(file)),
      marks_(marks),
      logical_bytes_(std::make_shared<const std::string>(std::move(logical))),
      logical_(*logical_bytes_),
      plain_(!marks_.region),
      as_sent_(plain_ && !marks_.addresses),
      part_(plain_ ? logical_ : file_),
      writer_reads_(req.NewIsland && (as_sent_ || logical_ == req.Bytes)),
      large_(logical_.size() >= kLargePageBytes),
      data_key_(host.base_dir_ + "::" + req.Name),
      site_(served::BackupSiteName(req.Name)),
      note_fits_(part_.size() <= kPlacedPagesBytes) {}

std::shared_ptr<const PageIsland> CommitHost::SaveRun::WritersIsland() {
  if (!writer_reads_) return nullptr;
  if (!writers_read_) writers_read_ = req_.NewIsland(logical_);
  return *writers_read_;
}

std::optional<CommitResult> CommitHost::SaveRun::CheckReadRequired() {
  auto refusal = host_.ReadRequired(req_, logical_, [this] { return WritersIsland(); });
  if (!refusal) return std::nullopt;
  CommitResult r = RefusedResult(refusal->Code);
  r.Refusal = std::move(refusal);
  return r;
}

std::optional<CommitResult> CommitHost::SaveRun::KeepReplacedBytes() {
  replaced_ = host_.KeptAheadVersion(req_);
  if (!replaced_.keep_pending)
    replaced_ =
        host_.KeepReplacedVersion(req_.Name, path_, /*from_placed=*/true, /*keep_later=*/true, req_.Tail.get());
  // A tail taken over that is not the replaced bytes' version is over now.
  if (req_.Tail && replaced_.later != req_.Tail) req_.Tail->Await();
  req_.Tail.reset();
  if (!replaced_.kept) return RefusedResult("backup-failed");
  // A page no version holds yet (its first save here, or one changed from
  // outside) is kept beside the new bytes' write, and in the history before
  // the page is written over: the check before the rename waits for it. It
  // starts before the rest of the write, a copy's write and two syncs being
  // the longest way to the rename (a link's syncs wait for the new bytes to
  // be out, see EarlyKeep); one the save route started ahead for the same
  // bytes is taken instead.
  if (replaced_.keep_pending) {
    if (replaced_.later) {
      // The version the last save is keeping of these bytes.
      keeping_replaced_ = KeepNotedAhead(host_.base_dir_, req_.Name, path_, replaced_.content, *replaced_.identity,
                                         host_.onVersionLinked, replaced_.later, replaced_.plain,
                                         replaced_.tells_writes, host_.syncDir, req_.BytesWrittenAhead);
    } else if (req_.KeptAhead && req_.KeptAhead->content() == replaced_.content) {
      keeping_replaced_ = req_.KeptAhead;
    } else if (replaced_.identity && (!replaced_.pending_file || *replaced_.pending_file == *replaced_.content)) {
      // A page as noted is kept by its own file where it may be.
      keeping_replaced_ = KeepNotedAhead(host_.base_dir_, req_.Name, path_, replaced_.content, *replaced_.identity,
                                         host_.onVersionLinked, nullptr, replaced_.plain, replaced_.tells_writes,
                                         host_.syncDir, req_.BytesWrittenAhead);
    } else {
      keeping_replaced_ = std::make_shared<EarlyKeep>(
          replaced_.content, replaced_.identity,
          [&base = host_.base_dir_, site = site_, pending = replaced_.pending_file](
              const std::string& page, const EarlyKeep::WithWrite& with_write) {
            with_write(false);
            // (The pending file is the page already split from its region.)
            return pending ? KeptPage{served::CreateBackup(base, site, *pending), std::nullopt}
                           : CopiedPage(base, site, page);
          });
    }
  }
  // After the rename the page is another file, and a save that ends before
  // it ends the sharing when the run goes.
  unshare_on_exit_.keep = keeping_replaced_;
  return std::nullopt;
}

bool CommitHost::SaveRun::ReplacedInHistory() {
  if (!keeping_replaced_) return true;
  const std::optional<served::PublishedVersion> kept = keeping_replaced_->Wait();
  linked_identity_ = keeping_replaced_->Shared();
  keeping_replaced_.reset();
  if (!kept) return false;
  replaced_.name = kept->Filename;
  replaced_.keep_pending = false;
  return true;
}

void CommitHost::SaveRun::StartBeside() {
  // The page's temporary is the file its last save swapped out when that
  // may be written over (docwrite::SpareTemps), else a new one; a large
  // page's is made beside what comes before its write (making a file can
  // take long), a small one's here (a hand-off costs more). One the write
  // does not take is removed.
  // (One the caller makes ahead is taken instead, when the write comes to
  // it, if it is the page's.)
  if (!req_.TempAhead && large_) {
    making_temp_.emplace([this] { temp_.emplace(served::AtomicTemp::Make(path_, &host_.spares_)); });
  } else if (!req_.TempAhead) {
    temp_.emplace(served::AtomicTemp::Make(path_, &host_.spares_));
  }
  // The page's data, read once for the sidecar and the guard (and from the
  // document's last read page when only its list changed).
  prev_bytes_ = req_.DataLossPrev && req_.DataLossPrev->shared() ? req_.DataLossPrev->shared()
                                                                 : std::make_shared<const std::string>();
  if (req_.DataLossPrev) {
    prev_island_ = req_.PrevIsland ? SharedPageData().Offer(data_key_, prev_bytes_, req_.PrevIsland)
                                   : SharedPageData().Held(data_key_, *prev_bytes_);
  }
  // One not held (the first save of a page since the program started) is
  // read beside the write, before the guard is told of it.
  if (req_.DataLossPrev && !prev_island_)
    reading_prev_.emplace([this] {
      base::TimedPass timed(guard_read_pass);
      prev_island_ = SharedPageData().Read(data_key_, prev_bytes_);
    });
  // The page's own data is read beside the write (see ReadDataForGuard);
  // a large page's beside the old data's read when that is read, rather
  // than after it: a first save's two reads of a large page are long.
  // (After it, the new data is mostly read from the old one's list, where
  // the old page has a list; a first save does without. A small page's
  // reads are shorter than another hand-off.)
  if (reading_prev_ && logical_.size() >= kLargePageBytes) reading_new_.emplace([this] { ReadIsland(); });
}

void CommitHost::SaveRun::ReadIsland() {
  base::TimedPass timed(guard_read_pass);
  if (std::shared_ptr<const PageIsland> given = WritersIsland())
    island_ = SharedPageData().Offer(data_key_, logical_bytes_, std::move(given));
  else
    island_ = SharedPageData().Read(data_key_, logical_bytes_);
}

// A version that is the page's own file holds what the page holds until
// the rename: once the page changed after the link, the bytes it held are
// kept by a copy (and the link goes), before the change is kept.
bool CommitHost::SaveRun::KeepLinkedApart() {
  if (!linked_identity_ || !unshare_on_exit_.keep) return true;
  linked_identity_.reset();
  if (!unshare_on_exit_.keep->Unshare()) return false;
  if (const auto& kept = unshare_on_exit_.keep->Wait()) replaced_.name = kept->Filename;
  return true;
}

// Outside writers do not take the path lock: a change that lands between
// the replaced version and the rename is kept before it is overwritten.
// While the page keeps the identity it had when known_ was placed, it still
// holds known_: the check need not read it.
base::Status CommitHost::SaveRun::BeforeRename() {
  if (!ReplacedInHistory()) {
    check_failed_ = true;
    return base::Fail(NotKept());
  }
  if (linked_identity_) known_identity_ = linked_identity_;
  if (req_.BeforeRename) TRY(req_.BeforeRename());
  for (int pass = 1; pass <= kBeforeRenamePasses; ++pass) {
    if (host_.onCheckPass) host_.onCheckPass(pass);
    if (known_identity_ && base::RegularFileIdentity(path_) == known_identity_) return base::Ok();
    known_identity_.reset();
    if (!KeepLinkedApart()) {
      check_failed_ = true;
      return base::Fail(NotKept());
    }
    auto now = ReadBytes(path_);
    if (!now) {
      check_failed_ = true;
      return base::Fail(NotKept());
    }
    if (!*now) return base::Ok();
    if (known_ && **now == *known_) return base::Ok();
    auto kept = served::CreateBackup(host_.base_dir_, site_, served::SplitPage(**now).first);
    if (!kept) {
      check_failed_ = true;
      return base::Fail(NotKept());
    }
    replaced_.name = kept->Filename;
    kept_change_ = std::move(**now);
    known_ = &kept_change_;
    check_kept_ = true;
  }
  return base::Ok();
}

// (It is compared where it lies, without a read into memory.)
std::string_view CommitHost::SaveRun::ExpectedOut() const {
  return known_ ? std::string_view(*known_) : std::string_view();
}

// The page as noted, or as linked to its version since (which moves its
// change time alone), checked by the identity it has now.
std::optional<base::FileIdentity> CommitHost::SaveRun::ExpectedIdentity() const {
  if (!known_identity_ || known_ != replaced_.content.get() || !replaced_.identity || !replaced_.tells_writes)
    return std::nullopt;
  const base::FileIdentity& noted = *replaced_.identity;
  const base::FileIdentity& now = *known_identity_;
  if (now.dev != noted.dev || now.ino != noted.ino || now.size != noted.size || now.mtime_ns != noted.mtime_ns)
    return std::nullopt;
  return now;
}

// When it cannot be kept the write is undone (served::AtomicWriteFile puts
// it back) and refused: no change is written over unkept.
base::Status CommitHost::SaveRun::Displaced(std::string_view old) {
  if (old == ExpectedOut()) return base::Ok();
  // (What came out is the linked version's file too: the bytes it held
  // are kept by a copy first.)
  if (linked_identity_ && replaced_.content) {
    linked_identity_.reset();
    auto kept = CopiedPage(host_.base_dir_, site_, *replaced_.content).version;
    if (!kept) {
      check_failed_ = true;
      return base::Fail(NotKept());
    }
    replaced_.name = kept->Filename;
  }
  auto kept = served::CreateBackup(host_.base_dir_, site_, served::SplitPage(old).first);
  if (!kept) {
    check_failed_ = true;
    return base::Fail(NotKept());
  }
  replaced_.name = kept->Filename;
  check_kept_ = true;
  return base::Ok();
}

// The bytes the page's note will hold (see AfterPlacing): a plain page's
// own, else a copy of its file part made beside the write; none for a page
// too large to be noted.
void CommitHost::SaveRun::CopyNoteBytes() {
  if (note_fits_) note_bytes_ = plain_ ? logical_bytes_ : std::make_shared<const std::string>(part_);
}

// The page's own data, read for the guard (which is told of it ahead).
void CommitHost::SaveRun::ReadDataForGuard() {
  if (reading_prev_) reading_prev_->Wait();
  guard_ahead_.PrevIsland = prev_island_;
  if (reading_new_)
    reading_new_->Wait();
  else
    ReadIsland();
  guard_ahead_.NewIsland = island_;
  keep_later_ = keep_new_ && !keep_beside_ && !(island_ && host_.hooks_->NamesBaselineByVersion(*island_));
  guard_ahead_.KeepsVersion = keep_new_ && !keep_later_ && version_is_page_;
  host_.hooks_->PrepareDataLossGuard(guard_ahead_);
}

void CommitHost::SaveRun::AfterWriteWork() {
  CopyNoteBytes();
  ReadDataForGuard();
  if (req_.Syncing) req_.Syncing();
}

base::Result<std::optional<CommitResult>> CommitHost::SaveRun::Place() {
  // (known_ is what the check last saw: the replaced content, then the
  // latest outside change it kept.)
  known_ = replaced_.content.get();
  known_identity_ = replaced_.identity;
  // The new bytes' version is kept after the answer (later_version.h): the
  // page holds them on disk by then. Where the guard names the page's
  // baseline by that version (a page with much data), it is kept before
  // the answer: written and synced beside the page's own write when the
  // page's last island already had that much data, else once the page is
  // in place. Either way it is named after any outside change the write
  // kept, so it is the newest.
  keep_new_ = !(replaced_.content && *replaced_.content == part_);
  const bool prev_known = !reading_prev_;  // (else it is being read beside)
  keep_beside_ = keep_new_ && prev_known && prev_island_ && host_.hooks_->NamesBaselineByVersion(*prev_island_);
  // What the guard will judge is told to it ahead, so that its work runs
  // beside the write.
  prov_ = data_write_ ? std::string("external")
                      : (req_.UserDrivenSet ? host_.hooks_->ProvenanceForLocalSave(req_.UserDriven)
                                            : std::string("ui-unknown"));
  guard_ahead_.BaseDir = host_.base_dir_;
  guard_ahead_.Name = req_.Name;
  guard_ahead_.Prov = prov_;
  // The new version holds file: the page the guard judges when nothing was
  // split off it. (Whether it keeps one before the answer is known once the
  // page's new island is read, see ReadDataForGuard.)
  version_is_page_ = plain_ || file_ == logical_;
  // The copy of the note's bytes and the data reads run on one side task,
  // and then the caller's own work of that time: started once the page's
  // bytes wait for the disk, so that it does not hold up their write, or
  // for a large page at once.
  stored_.emplace([&] {
    // The version's bytes are written and synced beside the page's; the
    // version is named, and its folder synced, by the same task once it
    // hears that the page is in place, beside the sync of the page's
    // folder. Both are done before the write is answered.
    GoSignal page_placed;
    std::optional<base::Beside> keeper;
    if (keep_beside_)
      keeper.emplace([&] {
        prepared_.emplace(served::PrepareBackup(host_.base_dir_, site_, part_));
        // (Run on the write's own thread, it leaves the naming to the write.)
        if (!*prepared_ || base::Beside::OnCaller() || !page_placed.Await()) return;
        published_ = true;
        if (auto kept = served::PublishBackup(**prepared_)) new_version_ = kept->Filename;
      });
    // Whatever ends the write tells the keeper (before it is waited for).
    GiveUpOnExit placing_over(page_placed);
    if (large_) side_work_.emplace([this] { AfterWriteWork(); });
    auto syncing = [this] {
      if (!side_work_) side_work_.emplace([this] { AfterWriteWork(); });
    };
    auto placed = [&] { page_placed.Give(true); };
    // The replaced page's version, linked, is synced beside the new bytes'
    // own sync where the file system journals every change at once
    // (EarlyKeep); elsewhere the write waits for nothing of it.
    std::function<void()> written;
    if (keeping_replaced_ && keeping_replaced_->syncs_with_write())
      written = [this] {
        if (keeping_replaced_) keeping_replaced_->WriteOut();
      };
    if (making_temp_) making_temp_->Wait();
    served::AtomicTemp* made = req_.TempAhead ? req_.TempAhead() : nullptr;
    if (made && !made->For(path_)) made = nullptr;
    if (req_.TempAhead && !made) temp_.emplace(served::AtomicTemp::Make(path_, &host_.spares_));
    if (!made) made = temp_ && *temp_ ? &**temp_ : nullptr;
    return host_.PlaceBytes(
        req_.Name, path_, logical_, [this] { return BeforeRename(); },
        SwappedOut{[this] { return ExpectedOut(); }, [this](std::string_view old) { return Displaced(old); },
                   [this] { return ExpectedIdentity(); }, &placed_identity_},
        &stored_digest_, placed, &removal_, plain_, made, syncing, req_.DigestFrom.get(), written);
  }());
  have_prepared_ = prepared_ && *prepared_ && !published_;
  if (!*stored_ && have_prepared_) served::DiscardPrepared(**prepared_);
  if (!*stored_) {
    if (check_failed_ && stored_->error().Is(kNotKeptCode)) return std::optional<CommitResult>(RefusedResult("backup-failed"));
    return base::Fail(stored_->error());
  }
  return std::optional<CommitResult>();
}

CommitResult CommitHost::SaveRun::AfterPlacing() {
  const std::string& stored = **stored_;
  // (The check before the rename has waited for the replaced version.)
  (void)ReplacedInHistory();

  if (have_prepared_) {
    if (auto kept = served::PublishBackup(**prepared_)) new_version_ = kept->Filename;
  }
  if (side_work_)
    side_work_->Wait();
  else
    AfterWriteWork();  // (the write was not synced)
  // (A plain page is stored as it is: the stored bytes are file and logical.)
  const bool placed_as_part = plain_ || stored == part_;
  // The next save of the page finds it as placed here (when nobody touched
  // it) with the version that holds its bytes, or that is keeping them.
  const bool kept_later =
      keep_later_ && placed_as_part &&
      host_.KeepLater(req_.Name, path_, note_bytes_ ? note_bytes_ : std::make_shared<const std::string>(part_),
                      stored_digest_, plain_, placed_identity_);
  if (!kept_later) {  // (KeepLater noted the page)
    if (!have_prepared_ && !published_ && (keep_new_ || check_kept_)) {
      if (auto kept = served::CreateBackup(host_.base_dir_, site_, part_)) new_version_ = kept->Filename;
    }
    if (!placed_as_part)
      SharedPlacedPages().Drop(path_);
    else if (!new_version_.empty())
      host_.NotePlaced(req_.Name, path_, new_version_, std::move(note_bytes_), stored_digest_, plain_,
                       placed_identity_);
    else if (!keep_new_ && !check_kept_)
      host_.NotePlaced(req_.Name, path_, replaced_.name, std::move(note_bytes_), stored_digest_, plain_,
                       placed_identity_);
    else
      SharedPlacedPages().Drop(path_);
  }

  // The entity tag is the leading digits of the logical page's digest.
  const std::string etag = (plain_ || stored == logical_) && stored_digest_.size() >= specwire::kEtagLength
                               ? stored_digest_.substr(0, specwire::kEtagLength)
                               : specwire::Etag(logical_);
  host_.store_->SetEtag(path_, etag, MtimeNs(path_), data_write_ ? "api" : "save", req_.SaveID);

  const std::string sender = data_write_ ? "data-api" : "server-save";
  // The page as live copies get it, made only when one is told of it;
  // without app scripts it goes as stored (no copy).
  std::optional<std::string> live_made;
  auto live = [&]() -> const std::string& {
    if (!host_.appScripts) return part_;
    if (!live_made) live_made = host_.ProjectLiveHTML(req_.Name, path_, part_);
    return *live_made;
  };
  // A notice goes out all the same, but carries the page only where a live
  // copy may hear it (one nobody hears is sent without its data).
  const bool heard = host_.hooks_->Broadcasts(req_.Name);
  if (data_write_) {
    LiveNotification note;
    note.MsgType = "warning";
    note.Msg = served::UpathBase(req_.Name) + " was updated through the data API";
    note.Action = "reload";
    note.Data.Kind = "external-change";
    note.Data.Sender = "data-api";
    if (heard && live().size() <= kNoticeHTMLLimit) {
      note.Data.HTML = live();
      note.Data.Etag = etag;
      note.Data.HasHTML = true;
    }
    host_.hooks_->Notify(req_.Name, note);
  }
  if (heard) host_.hooks_->Broadcast(req_.Name, live(), sender, "saved");
  if (!data_write_ && host_.relayBlocked && host_.relayBlocked(path_, part_)) {
    LiveNotification note;
    note.MsgType = "warning";
    note.Msg = served::UpathBase(req_.Name) + " was saved";
    note.Action = "reload";
    note.Data.Kind = "external-change";
    note.Data.Sender = "server-save";
    note.Data.SaveID = req_.SaveID;
    if (heard && live().size() <= kNoticeHTMLLimit) {
      note.Data.HTML = live();
      note.Data.Etag = etag;
      note.Data.HasHTML = true;
    }
    host_.hooks_->Notify(req_.Name, note);
  }

  // The data sidecar is left to the page's first read (served::ReadAPIData):
  // the one on disk names the tag of the page it was made from, so from here
  // on it is stale and never answered. A page known to hold no data keeps
  // no sidecar.
  if (island_->sidecar_data && !island_->v) served::DeleteAPISidecar(host_.base_dir_, req_.Name);

  DataLossGuardArgs guard;
  if (version_is_page_) guard.StoredVersion = new_version_;
  guard.BaseDir = host_.base_dir_;
  guard.Name = req_.Name;
  guard.NewHTML = logical_bytes_;
  guard.PrevContent = std::move(req_.DataLossPrev);  // handed back below
  guard.Prov = prov_;
  guard.IfMatched = data_write_ ? req_.IfMatched : false;
  guard.ProvenReader = data_write_ && req_.IfMatched && req_.Program;
  guard.FromPage = data_write_ && !req_.Program;
  guard.NewIsland = island_;
  guard.PrevIsland = prev_island_;
  guard.StoredDigest = stored_digest_;
  host_.hooks_->RunDataLossGuard(guard);
  req_.DataLossPrev = std::move(guard.PrevContent);

  if (marks_.stylesheet && !TailwindCSSName(guard.NewHTML).empty())
    (void)host_.hooks_->RefreshTailwind(guard.NewHTML.str());

  const served::SnapshotEntry prior = host_.store_->Snapshot(req_.Name);
  host_.store_->SetSnapshot(req_.Name, prior.found ? prior.HTML : std::nullopt, req_.UserDriven,
                            req_.UserDrivenSet, served::SystemClock().now_ms());

  CommitResult r;
  r.Outcome = kCommitted;
  r.Etag = etag;
  r.Stored = plain_ ? base::SharedBytes(logical_bytes_) : base::SharedBytes(std::move(**stored_));
  r.Content = logical_bytes_;
  r.File = plain_ ? base::SharedBytes(logical_bytes_) : base::SharedBytes(std::move(file_));
  r.HasFile = true;
  r.Replaced = replaced_.name;
  r.StoredDigest = std::move(stored_digest_);
  r.StoredAsSent = as_sent_;
  return r;
}

}  // namespace fernwick::commits
