// One registered document of a site's session registry.
//
// A File is shared (std::shared_ptr) between the registry and every request
// that looked it up; it lives while anyone holds it, so a save that holds its
// write lock finishes even after the document was unregistered. Its current
// paths and up to 8 earlier paths (newest first) are one immutable record
// replaced atomically by a move, so Path, Rel, BaseName and EarlierPaths
// always agree with each other. The fingerprints, flags, save receipt and
// history key are guarded by the document's write lock (Lock/Unlock): the
// methods marked "write lock" must be called while holding it. The
// provenance is guarded by the registry's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fernwick::server::session {

// How a document came to be registered: a set of flags that only grows.
using Provenance = uint8_t;
// The person opened the document through the system.
inline constexpr Provenance ViaOpened = 1;
// The document was reached by its address inside a trusted folder.
inline constexpr Provenance ViaTrusted = 2;
// Whether two flag sets share a flag.
inline bool Has(Provenance a, Provenance b) { return (a & b) != 0; }

// A path a document had before a move.
struct EarlierPath {
  std::string rel;  // relative to the home folder
  std::string abs;  // absolute
  bool operator==(const EarlierPath&) const = default;
};

// Earlier paths a document remembers.
inline constexpr size_t kMaxEarlierPaths = 8;

class Manager;

class File {
 public:
  // The document's token (never changes).
  const std::string& Token() const { return token_; }
  // The current absolute path.
  std::string Path() const { return paths_.load()->abs; }
  // The current path relative to the home folder.
  std::string Rel() const { return paths_.load()->rel; }
  // The current file name.
  std::string BaseName() const { return paths_.load()->name; }
  // The earlier paths, newest first; empty when it never moved.
  std::vector<EarlierPath> EarlierPaths() const { return paths_.load()->earlier; }
  // True when path is the newest earlier path of this document that matches
  // it (SamePath) and nothing exists there now.
  bool AnsweredByEarlier(std::string_view path) const;

  // Sets and reads the moved mark.
  void MarkMoved() { moved_.store(true); }
  bool Moved() const { return moved_.load(); }

  // The document's write lock.
  void Lock() { write_mu_.lock(); }
  void Unlock() { write_mu_.unlock(); }
  bool TryLock() { return write_mu_.try_lock(); }
  // BasicLockable spellings, for std::lock_guard<File>.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

  // Write lock: the fingerprint of the bytes this server last wrote.
  const std::string& LastServerWrite() const { return last_server_write_; }
  // Write lock: the fingerprint last seen stable on disk.
  const std::string& LastStableObservation() const { return last_stable_observation_; }
  // Write lock: this server wrote bytes with fingerprint fp.
  void RecordServerWrite(const std::string& fp);
  // Write lock: the bytes on disk were seen stable with fingerprint fp.
  void RecordStableObservation(const std::string& fp);
  // Write lock: something else wrote bytes with fingerprint fp.
  void NoteExternalWrite(const std::string& fp);
  // Write lock: records fp as the first observation; false when one exists.
  bool NoteFirstObservation(const std::string& fp);
  // Write lock: whether a server write or first observation was recorded.
  bool Observed() const { return !last_server_write_.empty(); }
  // This host has written the document.
  void NoteWriteByThisHost() { written_here_ = true; }
  bool WrittenByThisHost() const { return written_here_; }
  // Something other than this server changed the document since its own write.
  void NoteWriteFromOutsideTabs() { external_since_own_write_ = true; }
  bool ExternalWriteSinceOwnWrite() const { return external_since_own_write_; }
  // Write lock: stores the receipt of the last accepted save.
  void RecordSaveReceipt(const std::string& save_id, const std::string& etag);
  // Write lock: the save id stored for exactly this entity tag, else "".
  std::string SaveReceiptFor(std::string_view etag) const;
  // Write lock: the version-history key ("" until set).
  const std::string& HistoryKey() const { return history_key_; }
  // Write lock: stores key unless one is already set (the first key wins).
  void SetHistoryKey(const std::string& key);
  // The day of last use (whole days since 1970-01-01 UTC).
  int64_t UsedDay() const { return used_.load(); }
  void SetUsedDay(int64_t day) { used_.store(day); }

  // Publications of this document's written bytes into its history that are
  // queued or running. Begin is called under the write lock before the
  // publication is queued; End when it has run.
  void BeginPublication() const;
  void EndPublication() const;
  // Waits until no publication of this document is queued or running.
  void WaitPublications() const;
  // True the first time it is called for this document (leftover temporary
  // files beside it are swept then).
  bool FirstLoad() { return !loaded_.exchange(true); }

 private:
  friend class Manager;
  struct Paths {
    std::string abs, rel, name;
    std::vector<EarlierPath> earlier;
  };

  File(std::string token, Provenance via, std::function<void(bool)> changed)
      : token_(std::move(token)), via_(via), changed_(std::move(changed)) {}
  // Publishes new paths without earlier ones.
  void SetPaths(std::string abs, std::string rel, std::string name);
  // Publishes new paths after a move from old_abs/old_rel.
  void SetMovedPaths(std::string abs, std::string rel, std::string name, const std::string& old_abs,
                     const std::string& old_rel);
  // Stores today's day; calls changed(false) when the day differs.
  void Touch();
  void Changed(bool taken) const {
    if (changed_) changed_(taken);
  }

  const std::string token_;
  std::atomic<std::shared_ptr<const Paths>> paths_;
  std::atomic<bool> moved_{false};
  Provenance via_;  // guarded by the registry's lock
  std::atomic<int64_t> used_{0};
  const std::function<void(bool)> changed_;
  std::mutex write_mu_;
  std::string last_server_write_;
  std::string last_stable_observation_;
  std::string history_key_;
  bool written_here_ = false;
  bool external_since_own_write_ = false;
  std::string last_save_id_;
  std::string last_save_etag_;
  mutable std::mutex pub_mu_;
  mutable std::condition_variable pub_cv_;
  mutable int pending_publications_ = 0;
  std::atomic<bool> loaded_{false};
};

// Today's day number (Unix seconds / 86400).
int64_t TodayDay();

}  // namespace fernwick::server::session
