// The values that travel through a served folder's commit host: one write
// request, its result, the refusal a front relays unchanged, and what the
// host tells the hooks around a write.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/served/commits/page_marks.h"
#include "core/data/values/value.h"
#include "core/history/loss_guard/changed_list.h"
#include "core/served/storage/page_split.h"
#include "lib/base/error.h"
#include "lib/base/sha256_stops.h"
#include "lib/base/shared_bytes.h"

namespace fernwick::served {
class PathTail;  // path_locks.h
class AtomicTemp;  // atomic_write.h
}

namespace fernwick::commits {

// The precondition of a write: Type "any", "absent" or "checksum".
struct CommitExpectation {
  std::string Type;
  std::string Value;
};

// A complete HTTP answer that the front relays as it is.
struct ServiceRefusal {
  int Status = 0;
  std::string Code;
  std::string Body;  // raw JSON
  std::vector<std::pair<std::string, std::string>> Headers;
};

struct PageIsland;  // below
class EarlyKeep;    // early_keep.h

// One write of a document into a served folder.
struct CommitRequest {
  std::string Kind;
  std::string Name;  // slash-separated, relative to the served folder
  std::string Bytes;
  bool Text = false;
  bool Edit = false;
  bool Safety = false;
  bool UserDriven = false;
  bool UserDrivenSet = false;
  std::string IfMatch;
  bool IfMatched = false;
  bool Program = false;
  std::string SaveID;
  // (Shared with a page's note when they came from one, placed_pages.h.)
  std::optional<base::SharedBytes> DataLossPrev;
  // The entity tag of DataLossPrev as the writer worked it out ("" when it
  // did not): while the page on disk is still those bytes, If-Match is
  // judged against it without hashing the page again.
  std::string PrevTag;
  std::optional<CommitExpectation> Expected;
  std::optional<int64_t> ModifiedAt;  // Unix milliseconds
  std::optional<served::PageRecord> PageRecord;
  bool Hooks = false;
  std::string OpID;
  std::optional<std::string> OpHandle;
  std::map<std::string, std::string> Headers;  // keys in lower case
  std::string ConsultOrigin;
  std::optional<std::string> CaptureID;
  // The live-room service admitted these bytes: it has rebased a page
  // edited from a stale copy, so the save lane's lineage test is not asked.
  bool Admitted = false;
  // What the writer found Bytes to hold (MarksOf, page_marks.h), when they
  // hold no local runtime address at all (see CanonicalForWrite): the save
  // lane looks at none of it again. Bytes the service admitted in their
  // place are looked at all the same.
  std::optional<PageMarks> Marks;
  // Runs right before the save lane renames the new file into place; its
  // error abandons the write.
  std::function<base::Status()> BeforeRename;
  // Run at most once, on a side task of the save lane while its page waits
  // for the disk: what the caller needs only after the commit can be made
  // there, beside that wait. Done before the commit returns; a save that
  // syncs no page (refused, or failed before its write) runs it on the
  // commit's own thread or not at all.
  std::function<void()> Syncing;
  // The islands of Bytes and of DataLossPrev as the writer reads them from
  // its own tree of the page (see ReadWrittenIsland, page_data.h), so the
  // save lane and the data-loss guard need not parse either page again;
  // empty or null: the lane reads it. NewIsland is called with Bytes, at
  // most once, beside the lane's write (the writer waits for the commit); it
  // is used only while the lane's page is Bytes itself.
  std::function<std::shared_ptr<const PageIsland>(std::string_view page)> NewIsland;
  std::shared_ptr<const PageIsland> PrevIsland;
  // The page on disk, kept as a version since the save was admitted
  // (CommitHost::KeepOutsideAhead): the save lane takes it for the version
  // it keeps before writing the page over, while it holds the bytes the
  // lane finds there.
  std::shared_ptr<EarlyKeep> KeptAhead;
  // The tail a caller that locked the path with LockTakingTail took over
  // (served/storage/path_locks.h), not waited for yet: the lane waits for it before
  // it changes the page or its history (the save lane, when it is the
  // version of the bytes it replaces, only before its rename).
  std::shared_ptr<served::PathTail> Tail;
  // A temporary the caller made ahead for the page's write (as a rule one
  // filled with the page as it was read, as far as it stays, while the new
  // bytes were made: served::AtomicTemp::Holding): called once by the lane
  // when it comes to its write, which goes through it when it is for the
  // page's path. It stays the caller's.
  std::function<served::AtomicTemp*()> TempAhead;
  // The new bytes are in that temporary already, on their way to the disk
  // since they came: the write's own flush is short.
  bool BytesWrittenAhead = false;
  // The digest of the bytes the page held when the caller read it, with its
  // stops: the lane's digest of what it writes is made from where the two
  // part.
  std::shared_ptr<const base::Sha256Stops> DigestFrom;
};

inline constexpr std::string_view kCommitted = "committed";
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kIndeterminate = "indeterminate";

// What one write came to.
struct CommitResult {
  std::string Outcome;
  std::string Reason;
  std::string Etag;
  std::string Checksum;
  // (Shared: a page's bytes are held once by the note, the result and the
  // hooks, whichever of these they are.)
  base::SharedBytes Stored;
  base::SharedBytes Content;
  base::SharedBytes File;
  bool HasChecksum = false;
  bool HasFile = false;
  std::string Cursor;
  std::optional<ServiceRefusal> Refusal;
  std::string Replaced;
  // The SHA-256 (hex) of Stored when the lane made it; empty otherwise.
  std::string StoredDigest;
  // Stored and Content are exactly the Bytes the lane was given (nothing
  // made canonical, split off or composed), so a caller need not compare
  // them to know.
  bool StoredAsSent = false;
};

// The change a notice to a document's live copies describes.
struct ExternalChange {
  std::string Kind;
  std::string HTML;  // "html", left out when empty
  std::string Sender;
  std::string Etag;    // left out when empty
  std::string SaveID;  // "saveId", left out when empty
  bool HasHTML = false;
};

struct LiveNotification {
  std::string MsgType;
  std::string Msg;
  std::string Action;
  ExternalChange Data;
};

// A page's island as the data-loss guard reads it: whether the read
// succeeded, and the island when the page holds data.
struct PageIsland {
  bool readable = false;
  std::optional<dataapi::Value> v;
  // For an island read from an earlier one because only its list of items
  // changed: that island (not kept alive by this one) and the change; the
  // items outside it are the earlier island's own values.
  std::weak_ptr<const PageIsland> from;
  std::optional<dataguard::ListSplice> splice;
  // The key of the list whose items a later read can start from; empty when
  // a later version must be read whole.
  std::string list_key;
  // The island's data is exactly what the page's data sidecar holds (see
  // commits::SidecarText).
  bool sidecar_data = false;
};

// What a write lane hands the data-loss guard after a write landed.
struct DataLossGuardArgs {
  std::string BaseDir;
  std::string Name;
  base::SharedBytes NewHTML;
  std::optional<base::SharedBytes> PrevContent;
  std::string Prov;
  std::optional<bool> IfMatched;
  bool ProvenReader = false;
  bool FromPage = false;
  // The islands of NewHTML and PrevContent when the lane has read them
  // already; the guard reads what is missing itself.
  std::shared_ptr<const PageIsland> NewIsland;
  std::shared_ptr<const PageIsland> PrevIsland;
  // The SHA-256 (hex) of the bytes now stored for the document; empty when
  // unknown. The guard's record takes it as the last seen page.
  std::string StoredDigest;
  // The version file (its name in the document's history folder) this
  // write kept of exactly NewHTML; empty when it kept none.
  std::string StoredVersion;
  // Whether the lane will keep a version of exactly NewHTML (told ahead,
  // before StoredVersion is known).
  bool KeepsVersion = false;
};

// The commit record an event ring keeps.
struct CommitRecord {
  std::string OpID;
  std::string RootID;
  std::string Kind;
  std::string Name;
  std::string Outcome;
  std::string Checksum;
};

}  // namespace fernwick::commits
