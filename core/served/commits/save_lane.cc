// The save lane: page saves (origin "save") and data writes (origin "api").
#include <unistd.h>

#include <fmt/format.h>

#include <optional>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/commit_host.h"
#include "core/served/commits/early_keep.h"
#include "core/served/commits/go_signal.h"
#include "core/served/commits/later_version.h"
#include "core/served/commits/lineage.h"
#include "core/served/commits/page_data.h"
#include "core/served/commits/save_run.h"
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
                                     std::string digest, bool plain, const std::optional<base::FileIdentity>& placed) {
  auto page = base::RegularFileIdentity(path);
  if (!page || !bytes || static_cast<size_t>(page->size) != bytes->size()) return std::nullopt;
  PlacedPage note;
  note.path = path;
  note.page = *page;
  note.tells_writes = placed == page;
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
    out.tells_writes = placed->tells_writes;
    out.plain = placed->plain;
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
      out.tells_writes = placed->tells_writes;
      out.plain = placed->plain;
    } else if (auto folder = SiteFolder(base_dir_, name);
               folder && base::filepath::Join(*folder, placed->version_name) == placed->version_full) {
      out.name = std::move(placed->version_name);
      out.kept = true;
      out.content = std::move(placed->bytes);
      out.identity = placed->page;
      out.tells_writes = placed->tells_writes;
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
  return KeepNotedAhead(base_dir_, name, path, std::move(placed->bytes), placed->page, onVersionLinked, nullptr,
                        placed->plain, /*tells_writes=*/false, syncDir);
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
                            std::shared_ptr<const std::string> bytes, std::string digest, bool plain,
                            const std::optional<base::FileIdentity>& placed) {
  auto note = PlacedNote(path, std::move(bytes), std::move(digest), plain, placed);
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
                           std::string digest, bool plain, const std::optional<base::FileIdentity>& placed) {
  auto note = PlacedNote(path, bytes, std::move(digest), plain, placed);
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

void CommitHost::MakeSpareLater(const std::string& target) {
  // (Its own line of the queue: it waits for no version of the page.)
  later_->Do(target + "\n(spare)", [this, target] {
    auto made = served::AtomicTemp::Make(target);
    if (!made) return;
    auto [path, fd] = made->Take();
    ::close(fd);
    spares_.Keep(target, path);
  });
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
  if (!req.Admitted && StalePageLineage(base_dir_, req.Name, logical_in))
    return RefusedResult("stale-blockeditor-lineage");
  auto [file, logical] = TRY(SplitWrite(req.Name, std::move(logical_in), /*compose_from_stored=*/true));
  return SaveChecked(req, origin == "api", path, std::move(logical), std::move(file));
}

// One save's steps, in order (save_run.h).
base::Result<CommitResult> CommitHost::SaveChecked(CommitRequest& req, bool data_write, const std::string& path,
                                                   std::string given, std::string file, PageMarks marks) {
  SaveRun run(*this, req, data_write, path, std::move(given), std::move(file), marks);
  if (auto refused = run.CheckReadRequired()) return std::move(*refused);
  if (auto refused = run.KeepReplacedBytes()) return std::move(*refused);
  run.StartBeside();
  if (auto refused = TRY(run.Place())) return std::move(*refused);
  return run.AfterPlacing();
}

}  // namespace fernwick::commits
