// How far the core trusts one HTML document: the one tier store of the core
// ("trust" in the configuration folder, opened at first use), the facts the
// tier rules judge a document by, a cache of code identities, and the
// person's recorded decisions about a document. A verdict is kept with the
// file it was judged from (device, inode, size, modification and change
// times) while no record of the store changes (by any process): judging the
// document again then reads nothing, whatever its size; when only the store
// changed, its records are read again but not its bytes.
//
// Any request task may judge documents at once; the lock guards only the
// store handle and the cache and is never held while a file is read,
// hashed or parsed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/watch/folder_changes.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/tiers/store.h"
#include "lib/base/change_tripwire.h"
#include "lib/base/clock.h"
#include "lib/base/error.h"
#include "lib/base/file_util.h"
#include "lib/base/time_format.h"

namespace fernwick::flows {

inline constexpr std::string_view kNoTierStore = "Fernwick has no settings folder to record this in";

class Tiers {
 public:
  struct Env {
    std::string config_dir;  // empty: no store, verdicts "unrecorded"
    base::Clock* clock = nullptr;  // null: the system clock
    // The document's scope: "local", "team" or "unknown" (null: "local").
    std::function<std::string(const std::string& path)> scope;
    // The trusted folders, for the first opening's upgrade record.
    std::function<std::vector<std::string>()> trusted_folders;
    // Documents allowed before the tier store existed (AI edit, built-in
    // and helper programs); those outside local folders keep their allow.
    std::function<std::vector<std::string>()> earlier_allows;
    // The recently opened documents, which the first opening takes as the
    // person's own unless they carry a download mark.
    std::function<std::vector<std::string>()> recent_documents;
    std::function<void(std::string_view line)> log;
    // The file the scope is read from (empty: none), watched with what
    // WatchJudged watches.
    std::string scope_file;
  };
  // A judged document: whether its code could be read, and the verdict.
  struct Judged {
    bool readable = false;
    tier::Verdict verdict;
  };
  // At most this many code identities are cached (the cache starts over).
  static constexpr size_t kCacheLimit = 1024;

  explicit Tiers(Env env);

  // The store, opened (and its upgrade record written) at first use; null
  // while it cannot be opened (tried again at the next call).
  const tier::Store* Store();
  // Judges one document, recording its first sight.
  Judged Read(const std::string& path);
  // The code identity of bytes read from path, computed again only when
  // the bytes' SHA-256 changed since the last call for path.
  base::Result<codeset::Set> CodeSetOfData(const std::string& path, std::string_view bytes);
  // How many code identities were computed (not taken from the cache).
  size_t Computed() const;
  // How many times a document's bytes were read to judge it.
  size_t ReadsOfBytes() const;

  // Made by the program itself: its mine record says "created" or
  // "new-document", and it is marked, or the file carries no mark and was
  // not first seen downloaded.
  bool MadeByFernwick(const std::string& path);
  // A stranger to be asked about: unknown, and downloaded, signed wrongly,
  // or unreadable while it carries a download mark it was not made with.
  bool Stranger(const std::string& path);
  // AI edits may write the document's files: its verdict is trusted.
  bool AIEditFiles(const std::string& path);

  base::Status TrustDocument(const std::string& path, std::string_view how);
  base::Status RecordMadeDocument(const std::string& path, std::string_view how);
  base::Status AllowDocument(const std::string& path, std::string_view code);
  base::Status DenyDocument(const std::string& path);

  // A number that stays the same while nothing that judging the documents
  // given to WatchJudged reads has changed: their files (written through any
  // name), the folders on their way and on the way of what they resolve to,
  // the store's records and the scope file. It moves on at the first look
  // after a change, and at every look while something asked could not be
  // watched.
  uint64_t JudgedGeneration();
  // Watches what judging the documents at paths reads. Call it after
  // JudgedGeneration and before judging them: a change after the call moves
  // the number on, a change before it is seen by the judging.
  void WatchJudged(const std::vector<std::string>& paths);

  // A team document whose code differs from the code the person allowed.
  bool TeamCodeChanged(const std::string& path, const tier::Verdict& v);
  // Records the judged code of a team document as allowed (logged on failure).
  void AllowTeamCode(const std::string& path, const tier::Verdict& v);

 private:
  void Log(std::string_view line) const;
  // The first opening's carry-over of earlier decisions (the lock is held).
  void KeepTeamAllows(const tier::Store& store);
  void TrustRecentDocuments(const tier::Store& store);

  // The file a document's bytes came from; the same file while none of it
  // changed.
  struct FileKey {
    uint64_t dev = 0;
    uint64_t ino = 0;
    int64_t size = 0;
    base::SysTime mtime;
    base::SysTime ctime;  // its attributes too (the download mark)
    bool operator==(const FileKey&) const = default;
  };
  // The key of a file looked at now; nothing when it is missing or was
  // changed so lately that another change could leave the same times.
  static std::optional<FileKey> KeyOf(const base::Result<base::FileInfo>& info, base::SysTime now);
  // The code identity of the document at path, read from its file unless
  // that file (key; nothing: unknown) is the one it was last read from.
  std::optional<codeset::Set> CodeSetOfFile(const std::string& path, const std::optional<FileKey>& key);
  // Judges the document at path (info: its file as looked at; file: its key).
  Judged Judge(const std::string& path, bool team, const base::Result<base::FileInfo>& info,
               const std::optional<FileKey>& file);
  // Remembers set (of bytes whose SHA-256 is sum) for path. REQUIRES: mu_ held.
  void RememberLocked(const std::string& path, std::string sum, const codeset::Set& set,
                      std::optional<FileKey> file);

  Env env_;
  mutable std::mutex mu_;
  std::optional<tier::Store> store_;
  struct Cached {
    std::string sum;
    codeset::Set set;
    std::optional<FileKey> file;  // the file the bytes were read from, when known
  };
  std::map<std::string, Cached> code_sets_;
  // Whether the store's records changed (null: cannot be told).
  std::unique_ptr<filewatch::FolderChanges> store_changes_;
  // A verdict holds while the document's file, the store's records and the
  // document's scope are as they were when it was judged.
  struct KeptVerdict {
    FileKey file;
    uint64_t records = 0;  // store_changes_'s generation
    bool team = false;
    Judged judged;
  };
  std::map<std::string, KeptVerdict> verdicts_;
  size_t computed_ = 0;
  size_t byte_reads_ = 0;
  // What WatchJudged watches; shared while looked at, held alone while
  // watched or started over.
  std::shared_mutex judged_mu_;
  std::unique_ptr<base::WayTripwire> judged_wire_;  // null: nothing watched yet
  uint64_t judged_generation_ = 0;
  bool judged_blind_ = false;  // something asked could not be watched
};

}  // namespace fernwick::flows
