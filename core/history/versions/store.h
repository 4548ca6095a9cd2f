// The version store: every state a single-file page had, kept as a version.
//
// One Store per core program, over the folder "versions" in the configuration
// folder. Each page has one history, found by its history key (keys.h), in
// one history folder holding meta.json (meta.h), plain copies named by
// version name (names.h), keyframes "<stamp>.key.html.zst" and delta files
// "<version>.from-<stamp>.zst" (codec.h). Only the newest version and pinned
// versions (kept copies) keep a plain copy; the others are deltas against
// their group's keyframe. A history folder may also hold the block-editor
// page-state file "blockeditor-state.json" (history/admission/page_state.h),
// replaced whole by atomic writes. No version file is ever overwritten: new files are
// written to ".fernwick-ver-<24 hex>" (0600, exclusive), flushed and linked
// into place; the closing meta.json write flushes the folder once. Folders the
// store makes have mode 0700.
//
// The store keeps what it learnt of each history in memory (its versions,
// meta.json and the newest version's hash), loaded once per history and
// updated by every publication and by the store's own meta.json writes, so a
// save lists no folder; counts and pages of a loaded history are answered
// from it without opening a folder (only a size held in an encoded copy is
// read, once). Changes made to the folder by anything but this store are
// seen when the history is loaded again (after pins, deletions of kept
// copies, pruning, or a restart). Loading a history
// sweeps the temporary files a crash left in it; loading the store removes
// history folders that a crash left without meta.json and without versions.
//
// Every method takes the store's one mutex for its whole run, except
// BaseDir and Contains. Lock order: a document's write lock before this one.
// Errors with fixed texts are matched by code: kCodeNoHistory ("no version
// history for this file"), kCodeInvalidName ("invalid version name"),
// kCodeNotRegular ("version is not a regular file"), kCodeNotKept ("version is
// not a kept copy"); a missing version is base::kNotExist.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/history/admission/page_state.h"
#include "core/history/versions/change.h"
#include "core/history/versions/codec.h"
#include "core/history/versions/folder.h"
#include "core/history/versions/meta.h"
#include "core/history/versions/meta_patch.h"
#include "core/history/versions/names.h"
#include "lib/base/clock.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::versions {

inline constexpr std::string_view kNoHistory = "no version history for this file";
inline constexpr std::string_view kCodeNoHistory = "versions_no_history";
inline constexpr std::string_view kNotKept = "version is not a kept copy";
inline constexpr std::string_view kCodeNotKept = "versions_not_kept";

// One version of a history.
struct Entry {
  std::string name;             // version name
  ZonedTime time;               // the time the name states, in its zone
  int64_t seq = 0;              // the sequence number the name states
  int64_t size = 0;             // byte length (filled by the listings)
  bool pinned = false;          // in the pin set (filled by the listings)
  std::optional<Change> change; // its change description (filled by List/Recent/Page)
  bool plain = false;           // a plain copy exists
  std::string delta;            // its delta file name, "" when none
  std::string keyframe;         // the keyframe file its delta refers to
  int64_t delta_bytes = 0;      // size of the delta file (0: it is its keyframe)
  bool size_known = false;      // size holds the version's byte length
};
// The JSON form {"name","time","seq","size","pinned"?,"change"?}.
json::Value EntryToJSON(const Entry& e);
// True when a comes before b in history order.
bool Before(const Entry& a, const Entry& b);

// The answer of Claim.
enum class ClaimStatus { kBound = 0, kMoved = 1, kConflict = 2 };
struct ClaimResult {
  ClaimStatus status = ClaimStatus::kBound;
  std::string other_path;     // the old path (kMoved) or the holder (kConflict)
  base::Status meta_status;   // kMoved only: the result of rewriting meta.json
};

// What a caller already knows of a publication's bytes, to spare the store
// hashing them again or reading the newest version back.
struct PublishHints {
  std::string hash;                        // SHA-256 of the bytes ("" when unknown)
  std::optional<std::string_view> previous;  // bytes believed to be the newest version's
  std::string previous_hash;               // SHA-256 of previous
};

// The answer of Backup and Keep.
struct Published {
  std::string name;           // the new version, or the newest when unchanged
  bool stored = false;        // a new version file was put in place
  base::Status meta_status;   // the closing meta.json update (may fail alone)
};

// The answer of ResolveIdentity.
struct Identity {
  std::string id;      // page id in lower case
  bool minted = false; // a new id was made: write it into the page
};

// The answer of Count.
struct CountResult {
  int64_t count = 0;
  std::string newest;  // name of the newest version, "" when none
};

// The answer of Newest.
struct NewestVersion {
  std::string key;
  Entry entry;
  std::string bytes;
};

// One history holding kept copies.
struct KeptHistory {
  std::string folder;          // history folder name in the versions folder
  std::string name;            // meta.json "name"
  std::string abs_path;        // meta.json "absPath"
  std::vector<Entry> entries;  // its kept copies, newest first
};

class Store {
 public:
  // A store over the versions folder path; touches no disk.
  explicit Store(std::string folder);

  // Replaces the clock of new version names and records (tests). The zone
  // offset function gives the offset east of UTC that names are stamped in;
  // by default the local zone's.
  void SetClock(const base::Clock* clock, std::function<int(SysTime)> zone_offset = {});
  // Replaces the maker of new page ids (default: htmlutil's random UUIDs).
  void SetIDGenerator(std::function<base::Result<std::string>()> gen);
  // Called by ResolveIdentity between its lookup and its claim (tests).
  void SetAfterIdentityLookup(std::function<void()> fn);

  // The versions folder path. No lock, no disk access.
  const std::string& BaseDir() const { return base_dir_; }
  // The versions folder path, made (with parents) when missing.
  base::Result<std::string> Dir();
  // The history folder path of key for path, made when missing.
  base::Result<std::string> Folder(std::string_view key, std::string_view path);
  // The history folder path of key for path; kNoHistory when it has none.
  base::Result<std::string> ExistingFolder(std::string_view key, std::string_view path);
  // True when path lies inside the versions folder (case ignored). No lock.
  bool Contains(std::string_view path) const;
  // Binds key to path (see ClaimStatus).
  base::Result<ClaimResult> Claim(std::string_view key, std::string_view path);

  // The page id of the document at path: its existing binding, else its own
  // id (page_id as read from the page) unless another existing file holds
  // it, else a freshly minted one.
  base::Result<Identity> ResolveIdentity(std::string_view path, std::string_view page_id);
  // Sets or clears the provisional mark of an existing history.
  base::Status SetProvisional(std::string_view key, std::string_view path, bool mark);
  // Whether key's history carries the provisional mark (false without history).
  bool Provisional(std::string_view key, std::string_view path);
  // The path key is bound to, or nullopt.
  std::optional<std::string> BoundPath(std::string_view key);
  // True when key has a history holding at least one version.
  bool HasHistory(std::string_view key, std::string_view path);
  // Binds key to new_path and records it in meta.json.
  base::Status Rebind(std::string_view key, std::string_view new_path);
  // Moves the history of old_key to the document now at new_path (holding
  // page), under that document's key.
  base::Status RebindTo(std::string_view old_key, std::string_view page, std::string_view new_path);

  // Stores bytes as the newest ordinary version (duplicates of the newest skipped).
  base::Result<Published> Backup(std::string_view key, std::string_view path, std::string_view bytes,
                                 const PublishHints& hints = {});
  // Stores bytes as a plain-only version and answers its name (or the
  // newest's when the bytes equal it); pin it to make a kept copy.
  base::Result<Published> Keep(std::string_view key, std::string_view path, std::string_view bytes);
  // The SHA-256 of the newest version's bytes of key's history; "" when it
  // has no version (or the newest cannot be read). Reads the newest version
  // at most once per history; no folder listing after the first use.
  base::Result<std::string> NewestHash(std::string_view key, std::string_view path);

  // All versions of key, newest first (empty when there is no history).
  base::Result<std::vector<Entry>> List(std::string_view key, std::string_view path);
  // The newest n versions, newest first (all when n < 0).
  base::Result<std::vector<Entry>> Recent(std::string_view key, std::string_view path, int64_t n);
  // Number of versions of the document at path and the newest's name; the
  // key comes from path and the current bytes (may be empty), falling back
  // to the history bound to path.
  base::Result<CountResult> Count(std::string_view path, std::string_view current);
  // Versions strictly older than cursor ("" for the first page), newest
  // first, at most limit (all when limit < 0).
  base::Result<std::vector<Entry>> Page(std::string_view path, std::string_view current, std::string_view cursor,
                                        int64_t limit);
  // The newest version of the document at path (path key, else the history bound to path).
  base::Result<NewestVersion> Newest(std::string_view path);
  // Pins a version (it becomes a kept copy with a plain copy).
  base::Status Pin(std::string_view key, std::string_view path, std::string_view name);
  // Unpins a version.
  base::Status Unpin(std::string_view key, std::string_view path, std::string_view name);
  // The pinned names in pin order.
  base::Result<std::vector<std::string>> Pinned(std::string_view key, std::string_view path);

  // Every history with kept copies, sorted by name.
  base::Result<std::vector<KeptHistory>> ListKept();
  // Deletes one kept copy of a history folder.
  base::Status DeleteKept(std::string_view folder, std::string_view name);
  // Deletes the given kept copies of a history folder; answers how many.
  base::Result<int64_t> DeleteKeptNames(std::string_view folder, const std::vector<std::string>& names);
  // The path of a kept copy's plain file (written back when missing).
  base::Result<std::string> KeptPath(std::string_view folder, std::string_view name);

  // Block-editor page state, kept in the page-state file of the history.
  // Before a write: records rec as the candidate (or at once as the matching
  // record when rec belongs to the bytes on disk, whose hash is disk_hash, ""
  // when unknown), making the history when missing; refuses an invalid rec
  // with "invalid page state record" before touching the disk.
  base::Status PreparePageState(std::string_view key, std::string_view path, std::string_view disk_hash,
                                const pageadmission::PageStateRecord& rec);
  // The record that belongs to the file bytes with this hash, nullopt when
  // none (or when key has no history); creates nothing.
  base::Result<std::optional<pageadmission::PageStateRecord>> PageStateFor(std::string_view key,
                                                                           std::string_view path,
                                                                           std::string_view file_hash);
  // After bytes were written: their record becomes the only one; with no
  // record for them the file is removed when the page has a block-editor
  // revision and kept otherwise. Success without history; creates nothing.
  // The page is tokenized (for its revision) only when the file exists and
  // holds no record for these bytes.
  // bytes_hash is Hash(bytes) when the caller has it, "" to have it worked
  // out (only when the file exists).
  base::Status SettlePageState(std::string_view key, std::string_view path, std::string_view bytes,
                               std::string_view bytes_hash = "");
  // The parsed page-state file is kept per history while the file's
  // identity, size and times stay the same, so a page load reads and parses
  // it only after it changed.

  // The bytes of a named version.
  base::Result<std::string> Read(std::string_view key, std::string_view path, std::string_view name);
  // Prunes key's history unless it was pruned in the last hour.
  void MaybePrune(std::string_view key, std::string_view path);
  // Prunes every history and removes expired provisional ones; takes the
  // mutex once per history.
  void PruneAll();
  // Runs PruneAll on a thread the store owns; the destructor (or
  // StopPruning) stops it between histories and joins it.
  void StartPruning();
  void StopPruning();
  ~Store();

 private:
  struct History {
    std::string folder;    // "" while the key has no folder
    std::string abs_path;  // the document path bound to the key
  };
  // What is known of one history folder (see the header comment).
  struct State {
    std::vector<Entry> entries;               // history order, always kept sorted (Before)
    std::optional<Meta> meta;                 // nullopt: no meta.json
    // meta.json as this store's publications last wrote it (meta_patch.h).
    std::optional<internal::WrittenMeta> meta_written;
    bool meta_unreadable = false;             // meta.json exists but does not parse
    std::optional<std::string> newest_hash;   // computed on first need
    // Every description of meta names one of entries: checked once after
    // the record is read, then kept, as entries only grow while the state
    // lives (any removal drops the state).
    bool changes_stored = false;
    // ChangesText(meta->changes), kept by publications that add the newest
    // description; nullopt: made on next need.
    std::optional<std::string> changes_text;
  };
  // A publication's new meta.json: its text, and what makes the state's
  // record the one written (ApplyMetaLocked).
  struct NextMeta {
    Meta fields;  // name, paths, time, pins; no descriptions
    std::optional<std::pair<std::string, Change>> add;
    // add's text as a member after all others (ChangeMemberText), when the
    // record's text was grown by it; empty when it was formatted whole.
    std::string member;
    std::string text;
  };
  struct HistoryRef {
    std::string folder;
    versions::Folder root;
  };
  struct KeyframeCache {
    std::string id;
    std::shared_ptr<const std::string> data;
    std::shared_ptr<const DeltaDictionary> dict;  // made on the first delta
  };

  // Everything below expects mu_ to be held.
  // The store clock's time in the zone of new names.
  ZonedTime NowLocked() const;
  // Now as meta.json's "updatedAt" (UTC, whole seconds).
  std::string NowUTCText() const;
  // The versions folder, made with its parents (0700) when create is set.
  base::Result<versions::Folder> OpenVersionsRoot(bool create);
  // Fills the index from the meta.json files once per store.
  base::Status LoadLocked(const versions::Folder& root);
  // Opens the history of key for path. With create, a missing folder is made
  // and meta.json is rewritten, unless rewrite_meta is false (the caller then
  // rewrites it itself before it answers).
  base::Result<HistoryRef> OpenHistory(const versions::Folder& root, std::string_view key, std::string_view path,
                                       bool create, bool rewrite_meta = true);
  // True when the loaded state of folder holds a readable meta.json record
  // that names key and path and is not provisional.
  bool MetaNames(std::string_view folder, std::string_view key, std::string_view path) const;
  // The first free folder name of a display base (base, base-2, ...).
  base::Result<std::string> FreeFolder(const versions::Folder& root, std::string_view base);
  // Rewrites meta.json for key and path, adding change descriptions; an
  // unreadable meta.json is left as it is. folder is the history folder's
  // name: its loaded state keeps its versions and takes the new record.
  base::Status WriteMeta(const versions::Folder& history, std::string_view folder, std::string_view key,
                         std::string_view path, const std::map<std::string, Change>& add);
  // Writes a meta record as it is, atomically, into the history folder
  // named folder (its loaded state takes the record).
  base::Status PublishMeta(const versions::Folder& history, std::string_view folder, const Meta& m);
  base::Result<ClaimResult> ClaimLocked(const versions::Folder& root, std::string_view key, std::string_view path);
  // Fills Size of versions held only in encoded form.
  void WithSizes(HistoryRef& h, std::vector<Entry>& entries);
  base::Result<int64_t> VersionSize(HistoryRef& h, const Entry& e);

  // Encoding (keyframes and deltas).
  // The decoded bytes of a keyframe, through the one-entry cache.
  base::Result<std::shared_ptr<const std::string>> KeyframeBytes(HistoryRef& h, std::string_view keyframe);
  // The keyframe digested for deltas, cached with its bytes.
  base::Result<std::shared_ptr<const DeltaDictionary>> KeyframeDictionary(HistoryRef& h, std::string_view keyframe);
  // Puts a keyframe just published from bytes in the cache, so that the
  // group's first delta does not read and decode it again.
  void CacheNewKeyframe(HistoryRef& h, std::string_view keyframe, std::string_view bytes);
  // A version's bytes: its plain copy (bounded to 50 MiB unless
  // plain_unbounded), else its encoded copy.
  base::Result<std::string> ReadVersion(HistoryRef& h, const Entry& e, bool plain_unbounded = false);
  // What the encoded copy of a new version is made from, gathered under the
  // mutex; Encode needs nothing else but the store's encoder.
  struct EncodingPlan {
    bool try_delta = false;         // the newest group may take a delta
    std::string keyframe;           // that group's keyframe file name
    std::shared_ptr<const DeltaDictionary> dict;  // its content, digested
    int64_t keyframe_file_size = 0;
    int64_t delta_sum = 0;          // sizes of the group's delta files
  };
  // An encoded copy: a delta against `keyframe`, or a new keyframe ("").
  struct EncodedCopy {
    std::string keyframe;
    std::string frame;
  };
  EncodingPlan PlanEncoding(HistoryRef& h, const std::vector<Entry>& entries, std::string_view bytes);
  base::Result<EncodedCopy> Encode(const EncodingPlan& plan, std::string_view bytes);

  // History state.
  // The state of h's folder, loaded (and its temporary files swept) on first use.
  base::Result<State*> StateLocked(HistoryRef& h);
  // Drops every cached state (after any change made outside a publication).
  void ForgetStates() { states_.clear(); }
  // The hash of the newest version of a loaded state ("" when none or unreadable).
  std::string NewestHashLocked(HistoryRef& h, State& st);
  // Removes history folders without meta.json that hold nothing but
  // temporary files (left by a crash during a first publication).
  void SweepOrphanFolders(const versions::Folder& root, const std::vector<std::string>& names);

  // Publishing.
  base::Result<Published> PublishLocked(std::string_view key, std::string_view path, std::string_view bytes,
                                        bool keep, const PublishHints& hints = {});
  // Describes the change from the previous bytes (hash previous_hash, ""
  // when the history was empty; their text when the last description was
  // not of them) to bytes (hash); false when a text is over 1 MiB. Keeps
  // what it worked out of bytes for the next publication.
  bool DescribeLocked(std::string_view previous_hash, std::optional<std::string_view> previous,
                      std::string_view bytes, std::string_view hash, Change* out);
  // The meta.json record a publication writes, from the cached one: the
  // names stored keep their descriptions, add is added, the document's
  // names are set and the provisional mark cleared. The record is not
  // copied: only the description added is formatted, when it is the newest.
  NextMeta NextMetaLocked(State& st, std::string_view key, std::string_view path,
                          std::optional<std::pair<std::string, Change>> add) const;
  // Makes next the state's record, once its text is on disk.
  static void ApplyMetaLocked(State& st, NextMeta&& next);
  // Writes meta.json of a publication from the cached record.
  base::Status PublishMetaLocked(HistoryRef& h, State& st, std::string_view key, std::string_view path,
                                 const std::optional<std::pair<std::string, Change>>& add);
  // The name of a new version: after the newest of entries and after
  // `after` (a name found taken), in the clock's millisecond when it can be.
  std::string NextName(const std::vector<Entry>& entries, const std::optional<ParsedName>& after) const;

  // Listing.
  base::Result<std::vector<Entry>> RecentLocked(std::string_view key, std::string_view path, int64_t n);
  // The state of key's history (nullptr when it has none), without copying
  // its entries.
  base::Result<State*> KeyState(const versions::Folder& root, std::string_view key, std::optional<HistoryRef>* ref);
  // The state of the document's history: by its key, else, when that has
  // no versions, by the key bound to its path.
  base::Result<State*> DocumentState(const versions::Folder& root, std::string_view path, std::string_view current,
                                     std::optional<HistoryRef>* ref);
  std::optional<std::string> KeyBoundTo(std::string_view path) const;
  // The loaded state of key's history (its folder name into folder when
  // not null), without touching the disk; nullptr when not loaded.
  State* LoadedState(std::string_view key, std::string* folder);
  // As DocumentState, from loaded states only; nullptr when the answer
  // needs the disk (nothing loaded yet for the document).
  State* LoadedDocumentState(std::string_view path, std::string_view current, std::string* folder);

  // The history of key without creating anything; nullopt when the versions
  // folder or the history does not exist.
  base::Result<std::optional<HistoryRef>> OpenHistoryIfExists(std::string_view key, std::string_view path);

  // Kept copies.
  base::Result<std::pair<HistoryRef, Meta>> OpenKept(const versions::Folder& root, std::string_view folder);
  base::Result<int64_t> RemoveKept(HistoryRef& h, const std::function<bool(const std::string&)>& test,
                                   Meta meta);
  void EnsureNewestTwin(HistoryRef& h);

  // Pruning.
  void PruneFolder(std::string_view folder, SysTime now);
  void PruneDir(HistoryRef& h, SysTime now);
  void RecomputeChanges(HistoryRef& h, const std::vector<Entry>& before, const std::set<std::string>& removed);

  std::mutex mu_;
  std::string parent_dir_;
  std::string leaf_;
  std::string base_dir_;
  std::map<std::string, History, std::less<>> index_;
  bool loaded_ = false;
  std::map<std::string, SysTime, std::less<>> last_prune_;
  const base::Clock* clock_;
  std::function<int(SysTime)> zone_offset_;
  std::function<base::Result<std::string>()> id_generator_;
  std::function<void()> after_identity_lookup_;
  KeyframeCache keyframe_;
  // The encoder every encoded copy is made with, kept with its tables.
  Encoder encoder_;
  // What the last change description worked out of the bytes it described
  // (the next publication's previous bytes), by their hash.
  struct Described {
    std::string hash;
    std::shared_ptr<const TextFacts> facts;
  };
  Described described_;
  // Page-state files as last read or written, by history folder: the file's
  // identity, size and times, and its parsed content (page_state.cc).
  struct PageStateCacheEntry {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    std::shared_ptr<const pageadmission::PageStateFile> file;
  };
  std::map<std::string, PageStateCacheEntry, std::less<>> page_state_cache_;
  // The page-state file of a history, through the cache (mu_ held).
  std::shared_ptr<const pageadmission::PageStateFile> ReadPageStateLocked(const HistoryRef& h);
  // Writes the page-state file and keeps it in the cache (mu_ held).
  base::Status WritePageStateLocked(const HistoryRef& h, const pageadmission::PageStateFile& file);
  std::map<std::string, State, std::less<>> states_;  // by history folder name
  std::thread pruner_;
  std::atomic<bool> stop_pruning_{false};
};

// Internal file routines shared by the store's parts (they expect the store
// mutex to be held by the caller).
namespace internal {
// 24 lower-case hex digits from 12 random bytes (Unix nanoseconds in hex
// when the random source fails).
std::string RandSuffix();
// Writes bytes over name atomically through a temporary file.
base::Status AtomicPublishBytes(const versions::Folder& dir, std::string_view name, std::string_view bytes);
// Writes bytes to a new temporary file (flushed and closed); answers its name.
base::Result<std::string> WriteTemp(const versions::Folder& dir, std::string_view bytes, bool sync = true);
// Puts a temporary file in place under a name that must not exist yet (a
// hard link, or a move where the file system has none); base::kExist when
// something carries the name.
base::Status LinkNew(const versions::Folder& dir, const std::string& tmp, std::string_view name);
// Takes back what LinkNew put in place, leaving the temporary file.
void UnlinkNew(const versions::Folder& dir, const std::string& tmp, std::string_view name);
// Puts a temporary file in place under a name that must not exist yet, then
// removes the temporary name; flushes the folder when sync_dir is set.
base::Status LinkTemp(const versions::Folder& dir, const std::string& tmp, std::string_view name, bool sync_dir);
// Writes a new file under a name that must not exist yet. Without sync_dir
// the folder is not flushed: only for a caller that flushes it right after.
// Without sync_data the bytes are not flushed either (an empty marker file).
base::Status PublishNew(const versions::Folder& dir, std::string_view name, std::string_view bytes,
                        bool sync_dir = true, bool sync_data = true);
// True for the name of a temporary file of the store.
bool IsTempName(std::string_view name);
// The versions of a history folder in history order.
base::Result<std::vector<Entry>> ListEntries(const versions::Folder& dir);
// The pin set; usable is false when meta.json exists but cannot be read.
std::set<std::string> ReadPins(const versions::Folder& dir, bool* usable);
// Removes plain copies of older unpinned versions that have an encoded copy;
// *removed_any (when given) is set when one went.
base::Status DropStaleTwins(const versions::Folder& dir, const std::vector<Entry>& entries,
                            const std::set<std::string>& pins, bool sync_dir = true, bool* removed_any = nullptr);
// Removes a version's plain copy and delta file.
base::Status RemoveVersion(const versions::Folder& dir, const Entry& e);
// Removes keyframes that no delta file references; *removed_any (when
// given) is set when one went.
base::Status CollectKeyframes(const versions::Folder& dir, bool* removed_any = nullptr);
// The stated content size of a frame file.
std::optional<int64_t> FrameContentSize(const versions::Folder& dir, std::string_view name);
// Fixed-text errors.
base::Error NoHistory();
base::Error NotKept();
base::Error InvalidName();
}  // namespace internal

}  // namespace fernwick::versions
