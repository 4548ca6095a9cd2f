// The installed-apps store: the core's one record of which HTML files are
// installed as apps, kept in "installed-v2.json" in the configuration
// folder's "apps" folder (a versioned JSON file, version 2, minReader 2,
// whose "apps" lists the records of record.h in store order).
//
// Every change works on a copy of the list, writes the copy and only then
// makes it the store's list, so the file and memory never disagree: a
// failed write leaves both as they were. Unknown top-level keys of the file
// and unknown keys of its records are written back unchanged. Records whose
// id is not 16 lower-case hexadecimal digits are dropped when the file is
// read. The version-1 file "installed.json" beside it is read at every
// opening and never written (store_open.cc).
//
// Thread-safe: every operation takes the store's one lock for its whole
// work, the file write included. Lookups give copies. The change of Update
// and the grant-dropping operation of Locate run under that lock and must
// not call back into the store.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/apps/store/code_state.h"
#include "core/apps/store/owner.h"
#include "core/apps/store/record.h"
#include "core/trust/tiers/records.h"
#include "lib/base/error.h"
#include "lib/base/file_util.h"

namespace fernwick::pageapps {

inline constexpr std::string_view kStoreFile = "installed-v2.json";
inline constexpr std::string_view kStoreV1File = "installed.json";
// Documents larger than this are not read for their code identity.
inline constexpr size_t kMaxDocumentBytes = 52428800;

// The first sight the tier store keeps of a document (only `downloaded` is
// read); none: every document counts as not downloaded.
using SeenLookup = std::function<tier::SeenRecord(const std::string& path)>;

// Gives the power names it dropped because an app's document is a new file.
using DropGrants = std::function<base::Result<std::vector<std::string>>()>;

struct LocateResult {
  bool same = false;  // the pick is the app's document
  Owner owner;        // the record's owner afterwards
  std::vector<std::string> dropped;
};

class Store {
 public:
  // Opens the store of config_dir: sweeps leftovers of interrupted writes,
  // reads the file (a file that needs a newer reader, or that cannot be read
  // or parsed, fails as "pageapps: <path>: <cause>" and is left as it was)
  // and takes over the version-1 records (store_open.cc). Without the file,
  // the take-over is the first one and its failure fails the opening.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& config_dir, SeenLookup seen = nullptr);

  // Every record, by name lower-cased (Unicode), then in byte order.
  std::vector<Record> List() const;
  std::optional<Record> Get(const std::string& id) const;
  // The first record whose document is path (SameDocumentPath) and that is
  // windowless or has its launcher present.
  std::optional<Record> ForDocument(const std::string& path) const;
  // The records whose address equals address ignoring ASCII letter case, in
  // store order (none for "").
  std::vector<Record> WithAddress(std::string_view address) const;
  // The records whose document is path (SameDocumentPath), in store order.
  std::vector<Record> WithDocument(const std::string& path) const;
  // The records pick takes, in the order of List. pick runs under the
  // store's lock on every record and must not call back into the store;
  // only the records it takes are copied.
  std::vector<Record> Matching(const std::function<bool(const Record&)>& pick) const;
  // Whether some record's address equals address ignoring ASCII letter case.
  bool AddressTaken(std::string_view address) const;
  // The first windowless record whose service name equals name ignoring
  // letter case; ServiceNameTaken passes over the record `except`.
  std::optional<Record> ByServiceName(const std::string& name) const;
  std::optional<Record> ServiceNameTaken(const std::string& name, const std::string& except) const;
  // Whether a record other than `except` has this name ignoring letter case.
  bool NameTaken(const std::string& name, const std::string& except) const;

  // Replaces the record with r's id in place, or appends r. An id that is
  // not 16 lower-case hexadecimal digits: "pageapps: bad id \"<id>\"".
  base::Status Put(Record r);
  // Applies change to a copy of the record with id (which keeps its id
  // whatever change does) and writes it; "pageapps: no such app" for an
  // unknown id.
  base::Result<Record> Update(const std::string& id, const std::function<void(Record&)>& change);
  // Removes every record with id and writes the file (also for an unknown id).
  base::Status Remove(const std::string& id);
  // Makes the app the person's own: owner "yours", claimed, its pending code
  // accepted and its reach cleared; unchanged when already "yours". Writes
  // the file either way.
  base::Status Claim(const std::string& id);
  // Points the record at a file the person picked. When the pick is not the
  // app's document (SameFile), calls drop once (its failure writes nothing)
  // and starts the code state over from the pick. The document path and id
  // always take the pick's, the bookmarks only those the pick carries.
  base::Result<LocateResult> Locate(const std::string& id, const DropGrants& drop, const Pick& pick);

  // The code-state reports of code_state.h, each written only when it
  // changed the record; "pageapps: no such app" for an unknown id.
  // OwnSave gives whether code is pending afterwards.
  base::Result<bool> OwnSave(const std::string& id, const std::string& code, bool shared);
  base::Status OutsideEdit(const std::string& id, const std::string& code, const std::string& mark, bool shared,
                           const Reach& reach);
  base::Status AppWrite(const std::string& id, const std::string& code, const std::string& mark, bool shared);
  // Always writes.
  base::Status AcceptCode(const std::string& id, const std::string& code, const std::string& mark,
                          const Reach& reach);
  // Gives whether this is the first run of a new command by the person's own
  // app whose code was edited outside the core.
  base::Result<bool> NoteRun(const std::string& id, const std::string& command);

  // The ids the opening took over from the version-1 file.
  std::vector<std::string> Added() const;
  // How often the records changed since the opening: a caller that read
  // this, then records, holds records no older than this count, and may
  // keep what it made of them while the count stays the same.
  uint64_t Changes() const { return changes_.load(std::memory_order_acquire); }
  const std::string& path() const { return path_; }

  // Tests only: called before each step of every later write.
  void SetFaultHookForTesting(std::function<base::Status(base::WriteStep)> hook);

 private:
  Store() = default;
  // Writes the file of these records' texts. REQUIRES: mu_ held (or the
  // store not shared yet).
  base::Status WriteTextsLocked(const std::vector<std::string_view>& texts) const;
  // Writes apps as the whole list and keeps it. REQUIRES: mu_ held.
  base::Status ReplaceAllLocked(std::vector<Record> apps);
  // Writes the list with r at index `at` (at the end when at is the list's
  // size) and keeps it. REQUIRES: mu_ held.
  base::Status ReplaceOneLocked(size_t at, Record r);
  // Index of the record with id in apps_, or -1. REQUIRES: mu_ held.
  ptrdiff_t FindLocked(const std::string& id) const;
  // Applies change to a copy of the record with id, and writes and keeps
  // the copy when change says it changed. REQUIRES: mu_ held.
  base::Status ChangeLocked(const std::string& id, const std::function<bool(Record&)>& change);
  base::Status MigrateV1Locked(bool first);

  mutable std::mutex mu_;
  std::string path_, v1_path_;
  SeenLookup seen_;
  std::vector<Record> apps_;
  std::vector<std::string> texts_;  // each record of apps_ as the file holds it
  std::atomic<uint64_t> changes_{0};  // counts every change of apps_ (made under mu_)
  jsonkeep::Extra extra_;
  std::vector<std::string> added_;
  std::function<base::Status(base::WriteStep)> fault_hook_;
};

}  // namespace fernwick::pageapps
