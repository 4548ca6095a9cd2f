// Store: the offline copies of remote files on disk.
//
// Folder layout: blobs/HH/NAME holds one body (NAME the 64 hexadecimal
// digits of its SHA-256, HH their first two), origins/o-ORIGIN.json the
// index of one page origin, shared.json that of the shared origin "*".
// Bodies are stored once however many origins and addresses use them; the
// store keeps a running account of its usage (each distinct body rounded up
// to 4096 bytes, each entry 512 bytes plus its key), drops copies unused for
// longer than MaxAge and, past Total, the least recently used. The
// in-memory indexes are the truth; changed index files are written by a
// flush 2 seconds after the first change, or by Flush. Every folder gets
// mode 0700, every file 0600; a crash leaves only ".tmp-*" files and
// unreferenced bodies, swept after the next Open on a thread of the store's
// own (files changed since shortly before the opening are spared: they may
// be the bodies of stores under way).
//
// A body on disk whose size is not its entry's (a short write the system
// lost) is never served: the reader drops the entry, and the next store of
// that body replaces the file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/system/offline_store/names.h"
#include "lib/base/clock.h"
#include "lib/base/error.h"
#include "lib/base/stream_file.h"
#include "lib/http/reader.h"

namespace fernwick::mirror {

using SysTime = std::chrono::system_clock::time_point;

// Zero or less: no limit.
struct Limits {
  int64_t Total = 0;
  int64_t PerFile = 0;
  std::chrono::nanoseconds MaxAge{0};
  bool operator==(const Limits&) const = default;
};

// 500 MiB in all, 25 MiB a file, 180 days unused.
Limits DefaultLimits();

struct Policy {
  Limits limits;
  bool Images = true;
  bool WarmImages = false;  // the warmer's; no test of the store reads it
  bool Video = false;
  bool Audio = false;
  bool operator==(const Policy&) const = default;

  // image/, video/ and audio/ types follow their flags; any other passes.
  bool AllowsType(std::string_view content_type) const;
  // A request destination: "img" and "image" follow Images, "video" Video,
  // "audio" Audio, "track" never passes, any other does.
  bool AllowsDest(std::string_view dest) const;
};

struct Entry {
  std::string Blob;
  std::string Type;
  int64_t Size = 0;
  SysTime StoredAt;
  SysTime UsedAt;
  std::string Via;  // "page", "host" or "warm"
  std::string ETag;
  std::string LastModified;
  std::string Base;  // where the body came from after redirects, if elsewhere
};

// A copy opened for reading; the file stays readable while held even when
// the copy is removed meanwhile.
struct OpenCopy {
  Entry entry;
  base::HeldFile file;
};

class Store {
 public:
  // Opens or creates the store in dir (folders made with their parents).
  // clock: null for the system clock.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& dir, Limits limits,
                                                   const base::Clock* clock = nullptr);
  // Stops the flush timer; changes not flushed yet are written first.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& dir() const { return dir_; }

  // Stores body under origin and address. `e` gives Type, Via, ETag,
  // LastModified and Base; the store sets the rest. An untyped declaration
  // is settled by sniffing the first 512 bytes.
  base::Status PutStream(std::string_view origin, std::string_view address, Entry e, http::Reader& body);
  base::Status Put(std::string_view origin, std::string_view address, std::string_view type, std::string bytes,
                   std::string_view via);

  // The origin's copy, else the shared one, opened; counts as a use.
  std::optional<OpenCopy> Reader(std::string_view origin, std::string_view address);
  // Reader and the whole body.
  std::optional<std::pair<Entry, std::string>> Get(std::string_view origin, std::string_view address);
  // The body when the copy is at most max_size bytes.
  std::optional<std::string> Small(std::string_view origin, std::string_view address, int64_t max_size);
  // The origin's own entry; no use recorded, no file looked at.
  std::optional<Entry> Lookup(std::string_view origin, std::string_view address);
  // When the origin's own entry under key (an address as NormalizeURL gives
  // it) was stored, as Lookup tells; for a caller holding normalised
  // addresses already.
  std::optional<SysTime> StoredAt(std::string_view origin, std::string_view key);
  // The origin's own entry stored and used now (its server confirmed it).
  void Touch(std::string_view origin, std::string_view address);
  // How many of the addresses the origin can be answered from.
  int64_t Held(std::string_view origin, const std::vector<std::string>& addresses);
  // Whether any index has the address.
  bool HeldByAny(std::string_view address);
  // Accounted bytes and number of entries.
  std::pair<int64_t, int64_t> Usage();

  // Deletes every copy.
  base::Status Clear();
  // Writes every changed index now; the first error of any.
  base::Status Flush();
  // Blocks until the sweep after Open has ended (tests).
  void WaitSwept() {
    if (sweeper_.joinable()) sweeper_.join();
  }
  void SetLimits(Limits l);
  // Takes the policy, drops the copies whose type it no longer keeps, then
  // its limits.
  void SetPolicy(Policy p);
  Policy policy();
  Limits limits();

 private:
  struct Index {
    std::map<std::string, Entry, std::less<>> entries;
  };
  Store(std::string dir, Limits limits, const base::Clock* clock);

  std::string BlobPath(std::string_view blob) const;
  std::string IndexPath(std::string_view origin) const;
  void LoadLocked();
  void SweepOrphans();
  void AddLocked(const std::string& origin, const std::string& key, Entry e);
  void RemoveLocked(const std::string& origin, const std::string& key);
  // The entry under key in origin, else (when shared) in "*", whose body
  // file exists with its size; entries whose file is gone or of another
  // size are removed on the way.
  std::optional<std::pair<std::string, Entry>> LookupLocked(const std::string& origin, const std::string& key,
                                                            bool shared);
  void EnforceLocked();
  void SetLimitsLocked(Limits l);
  void MarkLocked(const std::string& origin);
  void TimerLoop();
  SysTime Now() const;

  const std::string dir_;
  const base::Clock* clock_;
  std::mutex disk_mu_;
  std::mutex mu_;
  Limits limits_;
  Policy policy_;
  std::map<std::string, Index, std::less<>> indexes_;
  std::map<std::string, int64_t, std::less<>> refs_;
  std::map<std::string, int64_t, std::less<>> blob_sizes_;
  int64_t total_ = 0;
  int64_t entries_ = 0;
  std::set<std::string, std::less<>> dirty_;
  uint64_t gen_ = 0;
  SysTime last_sweep_{};
  // The flush timer: due when set; the thread runs Flush then.
  std::optional<std::chrono::steady_clock::time_point> flush_due_;
  bool stopping_ = false;
  std::condition_variable timer_cv_;
  std::thread timer_;
  // The sweep of leftovers from before the opening.
  SysTime opened_;
  std::thread sweeper_;
};

}  // namespace fernwick::mirror
