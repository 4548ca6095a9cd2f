// Watcher: notices when another program changes a followed document on
// disk, and when a stylesheet or script a page loaded from beside it is
// added, changed or removed.
//
// It polls (every 250 ms) and never relies on file-system events. A
// document is followed while any stream or page-bus lease holds it; an
// unchanged document costs one lstat per tick. New content becomes a
// candidate and is confirmed when a later stable read, at least 500 ms
// after the first (3 s for an empty file, so a program truncating before it
// writes is not taken as emptying the page), still finds it; a poke
// confirms non-empty content at once. A confirmed change is published under
// the document's write lock: folded when the page is an ordered sheet, kept
// as one new version, announced to the open tabs, and handed to the joined
// hooks. The server's own writes record their hash as the last stable
// observation, so they are never announced; a write that tells its status
// (ServerWrote) is not even read: while the file's status is the one that
// write left, the file holds the server's bytes. An outside change after it
// changes the status (a new file, or a new size or modification time) and
// is read as any other. The first read of a document nothing was observed
// of since the host started is where it stands, not a change.
//
// One owned thread does every check; it parks while nothing is followed and
// is joined by Shutdown. Lock order: a document's write lock, then the
// watcher's lock; the watcher never calls out while holding its lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/pages/live_sync/followed.h"
#include "core/pages/live_sync/hook_list.h"
#include "core/pages/live_sync/publisher.h"
#include "core/pages/tabs/live_notices.h"
#include "lib/base/clock.h"

struct stat;

namespace fernwick::logging {
class Logger;
}
namespace fernwick::versions {
class Store;
}

namespace fernwick::livesync {

// The size, modification time and identity (device and inode) of a file.
struct StatKey {
  int64_t size = 0;
  std::chrono::system_clock::time_point mod_time;
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const StatKey&) const = default;
};

// At most this many assets are watched per site.
inline constexpr size_t kAssetsPerSite = 256;
// A document larger than this is not read for outside changes.
inline constexpr size_t kMaxWatchedBytes = 64 << 20;

struct WatcherOptions {
  std::chrono::milliseconds poll{250};
  std::chrono::milliseconds quiet{500};
  std::chrono::milliseconds empty_quiet{3000};
  // The time of candidates and assets (null: the system's).
  const base::Clock* clock = nullptr;
  // False: no polling thread; Tick is called by hand (tests).
  bool poll_thread = true;
};

// A callback of confirmed outside changes: (document, history key or
// absolute path, the new bytes).
using ExternalHooks = HookList<server::session::File&, const std::string&, std::string_view>;

class Watcher {
 public:
  Watcher(versions::Store* versions, logging::Logger* log, WatcherOptions opts);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Where confirmed changes go (the coordinator); set once, before the
  // first watch.
  void SetPublisher(Publisher* publisher) { publisher_ = publisher; }

  // One more follower of the document.
  void Watch(const Followed& doc);
  // One follower less, found by the document's current path, else by the document.
  void Unwatch(const server::session::File& doc);
  // One follower less, found by path, else (doc not null) by the document.
  void UnwatchPath(const std::string& path, const server::session::File* doc);
  // The next check of the document at path may confirm at once.
  void Poke(const std::string& path);
  // The server wrote the document (under its write lock); see above.
  void ServerWrote(const server::session::File& doc, const server::WrittenFile& written);
  // True while the document at path was just emptied on disk and that has
  // not lasted long enough to be published.
  bool EmptyPending(const std::string& path);
  // Stops following everything and joins the thread. Again: nothing.
  void Shutdown();

  // Joins the hooks run under the document's write lock with (document,
  // history key, bytes); they must only queue work.
  [[nodiscard]] ExternalHooks::Handle OnExternalWrite(std::function<void(server::session::File&, const std::string&,
                                                                         std::string_view)> fn);
  // Joins the hooks run after the write lock with (document, absolute path, bytes).
  [[nodiscard]] ExternalHooks::Handle AfterExternalWrite(std::function<void(server::session::File&,
                                                                            const std::string&, std::string_view)> fn);

  // Starts or refreshes the watch of a stylesheet or script served on a site.
  void TrackAsset(const std::shared_ptr<Site>& site, const std::string& abs_path, const std::string& url_path,
                  const struct stat& st);
  // Forgets every asset of the site.
  void ForgetSite(const Site* site);

  // One round of checks (the polling thread's; tests without it call it).
  void Tick();
  // How many documents are followed.
  size_t FollowedCount();
  // How many times a document's bytes were read.
  uint64_t Reads() const { return reads_.load(); }
  // How many assets the site watches.
  size_t Assets(const Site* site);

 private:
  struct Entry {
    livesync::Followed doc;
    int64_t refs = 0;
    // The candidate (guarded by mu_).
    std::string pending_hash;
    bool pending_empty = false;  // the candidate is an empty file
    std::chrono::system_clock::time_point pending_at;
    // Flags (guarded by mu_).
    bool removed = false;
    bool rearm = false;
    bool poke = false;
    // The status the server's last write left (when it told it), else the
    // hash of its bytes until the next read.
    std::optional<StatKey> own_write;
    std::string own_hash;
    // Touched by the checking thread alone.
    bool absent = false;
    StatKey last_stat;
    bool have_stat = false;
  };
  struct AssetWatch {
    std::string url_path;
    StatKey stat;
    bool present = true;
    bool pending = false;
    StatKey pending_stat;
    bool pending_present = false;
    std::chrono::system_clock::time_point pending_at;
    std::chrono::system_clock::time_point served_at;
  };
  struct SiteAssets {
    std::weak_ptr<Site> site;
    std::map<std::string, std::shared_ptr<AssetWatch>> assets;
  };

  std::chrono::system_clock::time_point Now() const;
  std::shared_ptr<Entry> FindLocked(const std::string& path, const server::session::File* doc,
                                    std::string* key = nullptr);
  void ReleaseLocked(const std::string& key, const std::shared_ptr<Entry>& e);
  void Check(const std::shared_ptr<Entry>& e);
  // Takes hash as the document's first observation when nothing was
  // observed of it since the host started (a tab's stream that came back
  // after a restart, before its page was loaded again): where the file
  // stands then is not an outside change. False when it had one already.
  static bool SeedObservation(server::session::File& doc, const std::string& hash);
  // Publishes the confirmed content (hash) under the document's write lock.
  void Publish(const std::shared_ptr<Entry>& e, const std::string& hash);
  // The bytes to keep for an ordered page found overwritten: folded when an
  // ordered version exists; false when the file moved on meanwhile.
  bool FoldDiskOverwrite(const Followed& doc, const std::string& key, std::string* hash, std::string* bytes);
  void CheckAssets();
  void Loop();

  versions::Store* const versions_;
  logging::Logger* const log_;
  const WatcherOptions opts_;
  Publisher* publisher_ = nullptr;

  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  bool closed_ = false;
  std::condition_variable wake_;
  std::thread thread_;
  std::mutex tick_mu_;  // one round of checks at a time
  std::atomic<uint64_t> reads_{0};

  std::shared_ptr<ExternalHooks> guard_hooks_ = std::make_shared<ExternalHooks>();
  std::shared_ptr<ExternalHooks> after_hooks_ = std::make_shared<ExternalHooks>();

  std::mutex assets_mu_;
  std::map<const Site*, SiteAssets> assets_;
};

}  // namespace fernwick::livesync
