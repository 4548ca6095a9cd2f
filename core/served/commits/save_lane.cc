// The save lane: page saves (origin "save") and data writes (origin "api").
#include <fmt/format.h>

#include <optional>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/commit_host.h"
#include "core/served/commits/early_keep.h"
#include "core/served/commits/go_signal.h"
#include "core/served/commits/later_version.h"
#include "core/served/commits/lineage.h"
#include "core/served/commits/page_data.h"
#include "core/history/loss_guard/job_queue.h"
#include "core/served/storage/clock.h"
#include "core/served/storage/dir_chain.h"
#include "core/served/storage/page_split.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/sidecars.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/beside.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::commits {
namespace {

CommitResult Refused(std::string reason) {
  CommitResult r;
  r.Outcome = kRefused;
  r.Reason = std::move(reason);
  return r;
}

// Keeps page by a copy, as KeepPageVersion does, as a kept page.
KeptPage CopiedPage(const std::string& base, const std::string& site, std::string_view page) {
  return KeptPage{KeepPageVersion(base, site, page), std::nullopt};
}

// Keeps content, the page at path as a load noted it with identity noted, as
// a version of name's history ahead of the rename: by the page's own file
// where it may be (served/commits/noted_keep.h), the sharing ended by Unshare.
// With later, content is the page as the last save placed it, its version
// kept after that save's answer (later_version.h): taken over when not begun
// yet (the page's data synced already by that save), else waited for and
// copied when it kept nothing.
std::shared_ptr<EarlyKeep> KeepNotedAhead(const std::string& base, const std::string& name, const std::string& path,
                                          std::shared_ptr<const std::string> content, const base::FileIdentity& noted,
                                          const std::function<void()>& linked,
                                          std::shared_ptr<LaterVersion> later = nullptr) {
  const std::string site = served::BackupSiteName(name);
  return std::make_shared<EarlyKeep>(
      std::move(content), noted,
      [base, site, path, noted, linked, later = std::move(later)](const std::string& page) -> KeptPage {
        if (!later) return KeepNotedPage(base, site, path, noted, page, linked);
        if (later->TakeOver()) {
          KeptPage kept = KeepNotedPage(base, site, path, noted, page, linked, /*data_synced=*/true);
          later->End(kept.version);
          return kept;
        }
        later->Await();
        if (auto kept = later->Kept()) return KeptPage{std::move(kept), std::nullopt};
        return KeptPage{served::CreateBackup(base, site, page), std::nullopt};
      },
      [base, site, path](const std::string& page, KeptPage& kept) { return UnshareKept(base, site, path, page, kept); });
}

// Ends the sharing of kept with the page at path once the lane is done with
// it (served/commits/noted_keep.h): a save ended before its rename leaves none.
struct UnshareOnExit {
  std::shared_ptr<EarlyKeep> keep;
  ~UnshareOnExit() {
    if (keep) (void)keep->Unshare();
  }
};

// The version folder of a document's SITE, once its chain is known sound.
std::optional<std::string> SiteFolder(const std::string& base, const std::string& name) {
  const std::string folder =
      base::filepath::Join(base::filepath::Join(base, served::kVersionsDir), served::BackupSiteName(name));
  if (!served::AssertVersionsChain(base, folder)) return std::nullopt;
  return folder;
}

// The note of the page at path as the lane just placed it, holding bytes
// (no version named yet); none when the file is not of their size.
std::optional<PlacedPage> PlacedNote(const std::string& path, std::shared_ptr<const std::string> bytes,
                                     std::string digest, bool plain) {
  auto page = base::RegularFileIdentity(path);
  if (!page || !bytes || static_cast<size_t>(page->size) != bytes->size()) return std::nullopt;
  PlacedPage note;
  note.path = path;
  note.page = *page;
  note.bytes = std::move(bytes);
  note.digest = std::move(digest);
  note.plain = plain;
  return note;
}

}  // namespace

ReplacedVersion CommitHost::KeepReplacedVersion(const std::string& name, const std::string& path,
                                                bool from_placed, bool keep_later, served::PathTail* taken) {
  ReplacedVersion out;
  if (!from_placed) SharedPlacedPages().Drop(path);
  // A page as this lane left it, with the version that holds it, needs no
  // read: the lane placed only file parts, which split to themselves. One
  // as a page load read it needs no read either, but its version is looked
  // for as for a page read here. One whose version is still being kept
  // after its save is handed back with it, when the caller took it over.
  std::shared_ptr<const std::string> content;
  auto placed = from_placed ? SharedPlacedPages().Current(path) : std::nullopt;
  if (placed && keep_later && taken && placed->later.get() == taken && !placed->versioned()) {
    out.kept = true;
    out.keep_pending = true;
    out.content = std::move(placed->bytes);
    out.identity = placed->page;
    out.later = std::move(placed->later);
    return out;
  }
  if (taken) {
    taken->Await();
    // (Its worker named the version in the note before it ended.)
    if (placed && placed->later) placed = SharedPlacedPages().Current(path);
  }
  if (placed) {
    if (!placed->versioned()) {
      content = std::move(placed->bytes);
      out.identity = placed->page;
    } else if (auto folder = SiteFolder(base_dir_, name);
               folder && base::filepath::Join(*folder, placed->version_name) == placed->version_full) {
      out.name = std::move(placed->version_name);
      out.kept = true;
      out.content = std::move(placed->bytes);
      out.identity = placed->page;
      return out;
    }
  }
  if (!content) {
    auto current = ReadBytes(path);
    if (!current) return out;
    if (!*current) {
      out.kept = true;
      return out;
    }
    content = std::make_shared<const std::string>(std::move(**current));
  }
  auto folder = SiteFolder(base_dir_, name);
  // A page whose history holds nothing yet (its first save) is split, when
  // at all, by the caller that keeps it.
  if (keep_later && (!folder || !base::IsDir(*folder))) {
    out.kept = true;
    out.keep_pending = true;
    out.content = std::move(content);
    return out;
  }
  std::string file = served::SplitPage(*content).first;
  if (folder) {
    std::string held = served::RecentVersionHolding(*folder, file);
    if (!held.empty()) {
      out.name = std::move(held);
      out.kept = true;
      out.content = std::move(content);
      return out;
    }
  }
  if (keep_later) {
    out.kept = true;
    out.keep_pending = true;
    out.pending_file = std::move(file);
    out.content = std::move(content);
    return out;
  }
  auto kept = served::CreateBackup(base_dir_, served::BackupSiteName(name), file);
  if (!kept) return out;
  out.name = kept->Filename;
  out.kept = true;
  out.content = std::move(content);
  return out;
}

std::shared_ptr<EarlyKeep> CommitHost::KeepOutsideAhead(const std::string& name, const std::string& path) const {
  // Only what the lane would keep beside its write (KeepReplacedVersion):
  // a page a load noted, whose history has no folder yet. It is kept by its
  // own file where it may be (served/commits/noted_keep.h).
  // (One whose version its last save is still keeping is kept by the lane,
  // which takes that over.)
  auto placed = SharedPlacedPages().Current(path);
  if (!placed || placed->versioned() || placed->later || !placed->bytes) return nullptr;
  if (auto folder = SiteFolder(base_dir_, name); !folder || base::IsDir(*folder)) return nullptr;
  return KeepNotedAhead(base_dir_, name, path, std::move(placed->bytes), placed->page, onVersionLinked);
}

// (The history the keeping ahead is making is not looked at here, nor the
// page: the check before the rename finds any change since it was noted.)
ReplacedVersion CommitHost::KeptAheadVersion(const CommitRequest& req) const {
  ReplacedVersion out;
  if (!req.KeptAhead || !req.KeptAhead->content() || !req.KeptAhead->noted()) return out;
  out.content = req.KeptAhead->content();
  out.identity = req.KeptAhead->noted();
  out.kept = true;
  out.keep_pending = true;
  return out;
}

void CommitHost::NotePlaced(const std::string& name, const std::string& path, const std::string& version,
                            std::shared_ptr<const std::string> bytes, std::string digest, bool plain) {
  auto note = PlacedNote(path, std::move(bytes), std::move(digest), plain);
  auto folder = SiteFolder(base_dir_, name);
  if (version.empty() || !note || !folder) {
    SharedPlacedPages().Drop(path);
    return;
  }
  note->version_full = base::filepath::Join(*folder, version);
  auto kept = base::RegularFileIdentity(note->version_full);
  if (!kept || kept->size != note->page.size) {
    SharedPlacedPages().Drop(path);
    return;
  }
  note->version_name = version;
  note->version = *kept;
  SharedPlacedPages().Note(std::move(*note));
}

bool CommitHost::KeepLater(const std::string& name, const std::string& path, std::shared_ptr<const std::string> bytes,
                           std::string digest, bool plain) {
  auto note = PlacedNote(path, bytes, std::move(digest), plain);
  if (!note) return false;
  {
    // (Past the bound the caller keeps the version before its answer.)
    std::lock_guard<std::mutex> lock(laters_mu_);
    std::erase_if(laters_, [](const std::weak_ptr<LaterVersion>& w) { return w.expired(); });
    size_t held = bytes->size();
    for (const auto& w : laters_)
      if (auto waiting = w.lock()) held += waiting->bytes()->size();
    if (laters_.size() >= kLaterVersionsWaiting || held > kLaterVersionBytes) return false;
  }
  auto later = std::make_shared<LaterVersion>(
      std::move(bytes), note->page,
      [base = base_dir_, site = served::BackupSiteName(name), told = onLaterVersion](const std::string& b) {
        if (told) told();
        return served::CreateBackup(base, site, b);
      },
      [path](const LaterVersion& v, const std::optional<served::PublishedVersion>& kept) {
        SharedPlacedPages().Versioned(path, &v, kept ? kept->Full : "", kept ? kept->Filename : "");
      });
  note->later = later;
  SharedPlacedPages().Note(std::move(*note));
  locks_->SetTail(path, later);
  {
    std::lock_guard<std::mutex> lock(laters_mu_);
    laters_.push_back(later);
  }
  // However the worker's job ends, run or dropped unrun, the version is
  // kept (or found not keepable) before the path forgets it.
  struct Ending {
    Ending(std::shared_ptr<LaterVersion> l, std::string p, served::FilePathLocks* k)
        : later(std::move(l)), path(std::move(p)), locks(k) {}
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;
    ~Ending() {
      later->Await();
      locks->EndTail(path, later.get());
    }
    std::shared_ptr<LaterVersion> later;
    std::string path;
    served::FilePathLocks* locks;
  };
  auto ending = std::make_shared<Ending>(std::move(later), path, locks_);
  later_->Do(path, [ending, delay = laterVersionDelay] { ending->later->KeepAfter(delay); });
  return true;
}

bool CommitHost::HoldsIsland(const std::string& name, std::string_view page) const {
  return SharedPageData().Held(base_dir_ + "::" + name, page) != nullptr;
}

base::Result<CommitResult> CommitHost::CommitSave(CommitRequest& req, std::string_view origin,
                                                  const std::string& path) {
  // What the page holds is looked for once, in one pass, by the writer or
  // here.
  std::optional<PageMarks> marks = req.Admitted ? std::nullopt : req.Marks;
  if (marks && marks->addresses) marks.reset();
  if (!marks && !req.Admitted) {
    if (PageMarks found = MarksOf(req.Bytes); !found.addresses) marks = found;
  }
  std::string logical_in;
  if (marks && !marks->region) {
    // A page with neither a block-editor region nor a local runtime address
    // is stored as it was given: its bytes are taken, not copied (after the
    // lane its caller looks at them only where the result says the page was
    // stored otherwise).
    logical_in = std::move(req.Bytes);
  } else if (marks) {
    logical_in = req.Bytes;
  } else {
    logical_in = CanonicalForWrite(req.Bytes, &marks.emplace());
  }
  // A page without a block-editor region has no lineage and is its own
  // file part.
  if (!marks->region) return SaveChecked(req, origin == "api", path, std::move(logical_in), std::string(), *marks);
  if (!req.Admitted && StalePageLineage(base_dir_, req.Name, logical_in)) return Refused("stale-blockeditor-lineage");
  auto [file, logical] = TRY(SplitWrite(req.Name, std::move(logical_in), /*compose_from_stored=*/true));
  return SaveChecked(req, origin == "api", path, std::move(logical), std::move(file));
}

base::Result<CommitResult> CommitHost::SaveChecked(CommitRequest& req, bool data_write, const std::string& path,
                                                   std::string given, std::string file, PageMarks marks) {
  // The page's bytes are held once from here on: the note, the guard and
  // the result share them (and a plain page's file part is they).
  const auto logical_bytes = std::make_shared<const std::string>(std::move(given));
  const std::string& logical = *logical_bytes;
  const bool plain = !marks.region;
  const bool as_sent = plain && !marks.addresses;
  // A plain page's file part is logical itself: file comes empty and is
  // made, for the result alone, beside the write (below).
  const std::string& part = plain ? logical : file;
  // The writer reads the island of its bytes, while they are the page this
  // lane writes (nothing split off, nothing made canonical): once, for the
  // read-required check or beside the write.
  const bool writer_reads = req.NewIsland && (as_sent || logical == req.Bytes);
  std::optional<std::shared_ptr<const PageIsland>> writers_read;
  auto writers_island = [&]() -> std::shared_ptr<const PageIsland> {
    if (!writer_reads) return nullptr;
    if (!writers_read) writers_read = req.NewIsland(logical);
    return *writers_read;
  };
  if (auto refusal = ReadRequired(req, logical, writers_island)) {
    CommitResult r = Refused(refusal->Code);
    r.Refusal = std::move(refusal);
    return r;
  }
  ReplacedVersion replaced = KeptAheadVersion(req);
  if (!replaced.keep_pending)
    replaced = KeepReplacedVersion(req.Name, path, /*from_placed=*/true, /*keep_later=*/true, req.Tail.get());
  // A tail taken over that is not the replaced bytes' version is over now.
  if (req.Tail && replaced.later != req.Tail) req.Tail->Await();
  req.Tail.reset();
  if (!replaced.kept) return Refused("backup-failed");
  // A page no version holds yet (its first save here, or one changed from
  // outside) is kept beside the new bytes' write, and in the history before
  // the page is written over: the check before the rename waits for it. It
  // starts before the rest of the write, its two syncs being the longest
  // way to the rename; one the save route started ahead for the same bytes
  // is taken instead.
  std::shared_ptr<EarlyKeep> keeping_replaced;
  if (replaced.keep_pending) {
    if (replaced.later) {
      // The version the last save is keeping of these bytes.
      keeping_replaced = KeepNotedAhead(base_dir_, req.Name, path, replaced.content, *replaced.identity,
                                        onVersionLinked, replaced.later);
    } else if (req.KeptAhead && req.KeptAhead->content() == replaced.content) {
      keeping_replaced = req.KeptAhead;
    } else if (replaced.identity && (!replaced.pending_file || *replaced.pending_file == *replaced.content)) {
      // A page as noted is kept by its own file where it may be.
      keeping_replaced = KeepNotedAhead(base_dir_, req.Name, path, replaced.content, *replaced.identity, onVersionLinked);
    } else {
      keeping_replaced = std::make_shared<EarlyKeep>(
          replaced.content, replaced.identity,
          [&base = base_dir_, site = served::BackupSiteName(req.Name),
           pending = replaced.pending_file](const std::string& page) {
            // (The pending file is the page already split from its region.)
            return pending ? KeptPage{served::CreateBackup(base, site, *pending), std::nullopt}
                           : CopiedPage(base, site, page);
          });
    }
  }
  // A version kept by the page's own file shares no file with the page once
  // the lane is done: after the rename the page is another file, and a save
  // that ends before it ends the sharing here.
  UnshareOnExit unshare_on_exit{keeping_replaced};
  // The check before the rename knows the page by its identity after the
  // link.
  std::optional<base::FileIdentity> linked_identity;
  // Waits for that version; false when it could not be kept.
  auto replaced_in_history = [&]() -> bool {
    if (!keeping_replaced) return true;
    const std::optional<served::PublishedVersion> kept = keeping_replaced->Wait();
    linked_identity = keeping_replaced->Shared();
    keeping_replaced.reset();
    if (!kept) return false;
    replaced.name = kept->Filename;
    replaced.keep_pending = false;
    return true;
  };

  // The page's temporary is the file its last save swapped out when that
  // may be written over (served::SpareTemps), else a new one; a large
  // page's is made beside what comes before its write (making a file can
  // take long), a small one's here (a hand-off costs more). One the write
  // does not take is removed.
  // (One the caller makes ahead is taken instead, when the write comes to
  // it, if it is the page's.)
  std::optional<base::Result<served::AtomicTemp>> temp;
  std::optional<base::Beside> making_temp;
  const bool large = logical.size() >= kLargePageBytes;
  if (!req.TempAhead && large) {
    making_temp.emplace([&] { temp.emplace(served::AtomicTemp::Make(path, &spares_)); });
  } else if (!req.TempAhead) {
    temp.emplace(served::AtomicTemp::Make(path, &spares_));
  }
  // The page's data, read once for the sidecar and the guard (and from the
  // document's last read page when only its list changed).
  const std::string data_key = base_dir_ + "::" + req.Name;
  std::shared_ptr<const PageIsland> prev_island;
  // (Its bytes are kept with its data, shared; an empty page has none.)
  const std::shared_ptr<const std::string> prev_bytes =
      req.DataLossPrev && req.DataLossPrev->shared() ? req.DataLossPrev->shared()
                                                     : std::make_shared<const std::string>();
  if (req.DataLossPrev) {
    prev_island = req.PrevIsland ? SharedPageData().Offer(data_key, prev_bytes, req.PrevIsland)
                                 : SharedPageData().Held(data_key, *prev_bytes);
  }
  // One not held (the first save of a page since the program started) is
  // read beside the write, before the guard is told of it.
  std::optional<base::Beside> reading_prev;
  if (req.DataLossPrev && !prev_island)
    reading_prev.emplace([&] { prev_island = SharedPageData().Read(data_key, prev_bytes); });
  // The page's own data is read beside the write (see reading_island
  // below); its bytes are kept with it, shared.
  std::shared_ptr<const PageIsland> island;
  auto read_island = [&] {
    if (std::shared_ptr<const PageIsland> given = writers_island())
      island = SharedPageData().Offer(data_key, logical_bytes, std::move(given));
    else
      island = SharedPageData().Read(data_key, logical_bytes);
  };
  // A large page's, beside the old data's read when that is read, rather
  // than after it: a first save's two reads of a large page are long.
  // (After it, the new data is mostly read from the old one's list, where
  // the old page has a list; a first save does without. A small page's
  // reads are shorter than another hand-off.)
  std::optional<base::Beside> reading_new;
  if (reading_prev && logical.size() >= kLargePageBytes) reading_new.emplace(read_island);

  // Outside writers do not take the path lock: a change that lands between
  // the replaced version and the rename is kept before it is overwritten.
  // (known is what the check last saw: the replaced content, then the
  // latest outside change it kept.)
  const std::string* known = replaced.content.get();
  // While the page keeps the identity it had when known was placed, it
  // still holds known: the check need not read it.
  std::optional<base::FileIdentity> known_identity = replaced.identity;
  std::string kept_change;
  bool check_kept = false;
  bool check_failed = false;
  // A version that is the page's own file holds what the page holds until
  // the rename: once the page changed after the link, the bytes it held are
  // kept by a copy (and the link goes), before the change is kept below.
  auto keep_linked_apart = [&]() -> bool {
    if (!linked_identity || !unshare_on_exit.keep) return true;
    linked_identity.reset();
    if (!unshare_on_exit.keep->Unshare()) return false;
    if (const auto& kept = unshare_on_exit.keep->Wait()) replaced.name = kept->Filename;
    return true;
  };
  auto before_rename = [&]() -> base::Status {
    if (!replaced_in_history()) {
      check_failed = true;
      return base::Fail(NotKept());
    }
    if (linked_identity) known_identity = linked_identity;
    if (req.BeforeRename) TRY(req.BeforeRename());
    for (int pass = 1; pass <= kBeforeRenamePasses; ++pass) {
      if (onCheckPass) onCheckPass(pass);
      if (known_identity && base::RegularFileIdentity(path) == known_identity) return base::Ok();
      known_identity.reset();
      if (!keep_linked_apart()) {
        check_failed = true;
        return base::Fail(NotKept());
      }
      auto now = ReadBytes(path);
      if (!now) {
        check_failed = true;
        return base::Fail(NotKept());
      }
      if (!*now) return base::Ok();
      if (known && **now == *known) return base::Ok();
      auto kept =
          served::CreateBackup(base_dir_, served::BackupSiteName(req.Name), served::SplitPage(**now).first);
      if (!kept) {
        check_failed = true;
        return base::Fail(NotKept());
      }
      replaced.name = kept->Filename;
      kept_change = std::move(**now);
      known = &kept_change;
      check_kept = true;
    }
    return base::Ok();
  };
  // What the swap took out of the document: kept when it is not what the
  // check last saw, so a change landing after the check's last read survives.
  // (It is compared where it lies, without a read into memory.)
  auto expected_out = [&]() -> std::string_view { return known ? std::string_view(*known) : std::string_view(); };
  // When it cannot be kept the write is undone (served::AtomicWriteFile puts
  // it back) and refused: no change is written over unkept.
  auto displaced = [&](std::string_view old) -> base::Status {
    if (old == expected_out()) return base::Ok();
    // (What came out is the linked version's file too: the bytes it held
    // are kept by a copy first.)
    if (linked_identity && replaced.content) {
      linked_identity.reset();
      auto kept = CopiedPage(base_dir_, served::BackupSiteName(req.Name), *replaced.content).version;
      if (!kept) {
        check_failed = true;
        return base::Fail(NotKept());
      }
      replaced.name = kept->Filename;
    }
    auto kept = served::CreateBackup(base_dir_, served::BackupSiteName(req.Name), served::SplitPage(old).first);
    if (!kept) {
      check_failed = true;
      return base::Fail(NotKept());
    }
    replaced.name = kept->Filename;
    check_kept = true;
    return base::Ok();
  };
  // The new bytes' version is kept after the answer (later_version.h): the
  // page holds them on disk by then. Where the guard names the page's
  // baseline by that version (a page with much data), it is kept before
  // the answer: written and synced beside the page's own write when the
  // page's last island already had that much data, else once the page is
  // in place. Either way it is named after any outside change the write
  // kept, so it is the newest.
  const std::string site = served::BackupSiteName(req.Name);
  const bool keep_new = !(replaced.content && *replaced.content == part);
  const bool prev_known = !reading_prev;  // (else it is being read beside)
  const bool keep_beside =
      keep_new && prev_known && prev_island && hooks_->NamesBaselineByVersion(*prev_island);
  std::optional<base::Result<served::PreparedVersion>> prepared;
  std::string stored_digest;
  // What the guard will judge is told to it ahead, so that its work runs
  // beside the write.
  const std::string prov = data_write ? std::string("external")
                                      : (req.UserDrivenSet ? hooks_->ProvenanceForLocalSave(req.UserDriven)
                                                           : std::string("ui-unknown"));
  DataLossGuardArgs guard_ahead;
  guard_ahead.BaseDir = base_dir_;
  guard_ahead.Name = req.Name;
  guard_ahead.Prov = prov;
  // The new version holds file: the page the guard judges when nothing was
  // split off it.
  const bool version_is_page = plain || file == logical;
  // (Whether it keeps one before the answer is known once the page's new
  // island is read, see reading_island.)
  bool keep_later = false;
  // It is named as soon as the page is in place and its own bytes are
  // synced, beside the page's folder sync (one journal commit can carry both
  // where the version was ready first).
  bool published = false;  // set by the keeper, read once it is done
  std::string new_version;  // the name of the kept version of file
  // The replaced page's file is removed beside what follows its placing
  // (freeing a large file's blocks takes long); waited for before the
  // write is answered.
  std::optional<base::Beside> removal;
  // The bytes the page's note will hold (see NotePlaced below): a plain
  // page's own, else a copy of its file part made beside the write; none
  // for a page too large to be noted.
  std::shared_ptr<const std::string> note_bytes;
  const bool note_fits = part.size() <= kPlacedPagesBytes;
  auto copying = [&] {
    if (note_fits) note_bytes = plain ? logical_bytes : std::make_shared<const std::string>(part);
  };
  // The page's own data, read for the guard (which is told of it ahead).
  auto reading_island = [&] {
    if (reading_prev) reading_prev->Wait();
    guard_ahead.PrevIsland = prev_island;
    if (reading_new)
      reading_new->Wait();
    else
      read_island();
    guard_ahead.NewIsland = island;
    keep_later = keep_new && !keep_beside && !(island && hooks_->NamesBaselineByVersion(*island));
    guard_ahead.KeepsVersion = keep_new && !keep_later && version_is_page;
    hooks_->PrepareDataLossGuard(guard_ahead);
  };
  // Both run on one side task, and then the caller's own work of that time:
  // started once the page's bytes wait for the disk, so that it does not
  // hold up their write, or for a large page at once.
  std::optional<base::Beside> side_work;
  auto after_write_work = [&] {
    copying();
    reading_island();
    if (req.Syncing) req.Syncing();
  };
  base::Result<std::string> stored = [&] {
    // The version's bytes are written and synced beside the page's; the
    // version is named, and its folder synced, by the same task once it
    // hears that the page is in place, beside the sync of the page's
    // folder. Both are done before the write is answered.
    GoSignal page_placed;
    std::optional<base::Beside> keeper;
    if (keep_beside)
      keeper.emplace([&] {
        prepared.emplace(served::PrepareBackup(base_dir_, site, part));
        // (Run on the write's own thread, it leaves the naming to the write.)
        if (!*prepared || base::Beside::OnCaller() || !page_placed.Await()) return;
        published = true;
        if (auto kept = served::PublishBackup(**prepared)) new_version = kept->Filename;
      });
    // Whatever ends the write tells the keeper (before it is waited for).
    GiveUpOnExit placing_over(page_placed);
    if (large) side_work.emplace(after_write_work);
    auto syncing = [&] {
      if (!side_work) side_work.emplace(after_write_work);
    };
    auto placed = [&] { page_placed.Give(true); };
    if (making_temp) making_temp->Wait();
    served::AtomicTemp* made = req.TempAhead ? req.TempAhead() : nullptr;
    if (made && !made->For(path)) made = nullptr;
    if (req.TempAhead && !made) temp.emplace(served::AtomicTemp::Make(path, &spares_));
    if (!made) made = temp && *temp ? &**temp : nullptr;
    return PlaceBytes(req.Name, path, logical, before_rename, SwappedOut{expected_out, displaced},
                      &stored_digest, placed, &removal, plain, made, syncing, req.DigestFrom.get());
  }();
  const bool have_prepared = prepared && *prepared && !published;
  if (!stored && have_prepared) served::DiscardPrepared(**prepared);
  if (!stored) {
    if (check_failed && stored.error().Is(kNotKeptCode)) return Refused("backup-failed");
    return base::Fail(stored.error());
  }
  // (The check before the rename has waited for the replaced version.)
  (void)replaced_in_history();

  if (have_prepared) {
    if (auto kept = served::PublishBackup(**prepared)) new_version = kept->Filename;
  }
  if (side_work)
    side_work->Wait();
  else
    after_write_work();  // (the write was not synced)
  // (A plain page is stored as it is: the stored bytes are file and logical.)
  const bool placed_as_part = plain || *stored == part;
  // The next save of the page finds it as placed here (when nobody touched
  // it) with the version that holds its bytes, or that is keeping them.
  const bool kept_later =
      keep_later && placed_as_part &&
      KeepLater(req.Name, path, note_bytes ? note_bytes : std::make_shared<const std::string>(part), stored_digest,
                plain);
  if (!kept_later) {  // (KeepLater noted the page)
    if (!have_prepared && !published && (keep_new || check_kept)) {
      if (auto kept = served::CreateBackup(base_dir_, site, part)) new_version = kept->Filename;
    }
    if (!placed_as_part)
      SharedPlacedPages().Drop(path);
    else if (!new_version.empty())
      NotePlaced(req.Name, path, new_version, std::move(note_bytes), stored_digest, plain);
    else if (!keep_new && !check_kept)
      NotePlaced(req.Name, path, replaced.name, std::move(note_bytes), stored_digest, plain);
    else
      SharedPlacedPages().Drop(path);
  }

  // The entity tag is the leading digits of the logical page's digest.
  const std::string etag = (plain || *stored == logical) && stored_digest.size() >= specwire::kEtagLength
                               ? stored_digest.substr(0, specwire::kEtagLength)
                               : specwire::Etag(logical);
  store_->SetEtag(path, etag, MtimeNs(path), data_write ? "api" : "save", req.SaveID);

  const std::string sender = data_write ? "data-api" : "server-save";
  // The page as live copies get it, made only when one is told of it;
  // without app scripts it goes as stored (no copy).
  std::optional<std::string> live_made;
  auto live = [&]() -> const std::string& {
    if (!appScripts) return part;
    if (!live_made) live_made = ProjectLiveHTML(req.Name, path, part);
    return *live_made;
  };
  // A notice goes out all the same, but carries the page only where a live
  // copy may hear it (one nobody hears is sent without its data).
  const bool heard = hooks_->Broadcasts(req.Name);
  if (data_write) {
    LiveNotification note;
    note.MsgType = "warning";
    note.Msg = served::UpathBase(req.Name) + " was updated through the data API";
    note.Action = "reload";
    note.Data.Kind = "external-change";
    note.Data.Sender = "data-api";
    if (heard && live().size() <= kNoticeHTMLLimit) {
      note.Data.HTML = live();
      note.Data.Etag = etag;
      note.Data.HasHTML = true;
    }
    hooks_->Notify(req.Name, note);
  }
  if (heard) hooks_->Broadcast(req.Name, live(), sender, "saved");
  if (!data_write && relayBlocked && relayBlocked(path, part)) {
    LiveNotification note;
    note.MsgType = "warning";
    note.Msg = served::UpathBase(req.Name) + " was saved";
    note.Action = "reload";
    note.Data.Kind = "external-change";
    note.Data.Sender = "server-save";
    note.Data.SaveID = req.SaveID;
    if (heard && live().size() <= kNoticeHTMLLimit) {
      note.Data.HTML = live();
      note.Data.Etag = etag;
      note.Data.HasHTML = true;
    }
    hooks_->Notify(req.Name, note);
  }

  // The data sidecar is left to the page's first read (served::ReadAPIData):
  // the one on disk names the tag of the page it was made from, so from here
  // on it is stale and never answered. A page known to hold no data keeps
  // no sidecar.
  if (island->sidecar_data && !island->v) served::DeleteAPISidecar(base_dir_, req.Name);

  DataLossGuardArgs guard;
  if (version_is_page) guard.StoredVersion = new_version;
  guard.BaseDir = base_dir_;
  guard.Name = req.Name;
  guard.NewHTML = logical_bytes;
  guard.PrevContent = std::move(req.DataLossPrev);  // handed back below
  guard.Prov = prov;
  guard.IfMatched = data_write ? req.IfMatched : false;
  guard.ProvenReader = data_write && req.IfMatched && req.Program;
  guard.FromPage = data_write && !req.Program;
  guard.NewIsland = island;
  guard.PrevIsland = prev_island;
  guard.StoredDigest = stored_digest;
  hooks_->RunDataLossGuard(guard);
  req.DataLossPrev = std::move(guard.PrevContent);

  if (marks.stylesheet && !TailwindCSSName(guard.NewHTML).empty()) (void)hooks_->RefreshTailwind(guard.NewHTML.str());

  const served::SnapshotEntry prior = store_->Snapshot(req.Name);
  store_->SetSnapshot(req.Name, prior.found ? prior.HTML : std::nullopt, req.UserDriven, req.UserDrivenSet,
                      served::SystemClock().now_ms());

  CommitResult r;
  r.Outcome = kCommitted;
  r.Etag = etag;
  r.Stored = plain ? base::SharedBytes(logical_bytes) : base::SharedBytes(std::move(*stored));
  r.Content = logical_bytes;
  r.File = plain ? base::SharedBytes(logical_bytes) : base::SharedBytes(std::move(file));
  r.HasFile = true;
  r.Replaced = replaced.name;
  r.StoredDigest = std::move(stored_digest);
  r.StoredAsSent = as_sent;
  return r;
}

}  // namespace fernwick::commits
