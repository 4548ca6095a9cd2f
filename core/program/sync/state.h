// The sync state of one running core: the key store chosen at start, the
// one cached copy of sync.json, the flags the service's want rule reads, the
// held conflicts last read and the history store.
//
// Lock order: action_mu (connect and disconnect), then wanted_mu, then mu (the record and
// the conflicts), then the mount table's read lock or the history store's
// own mutex. Nobody holds mu while calling the live-room service or showing
// a notice. held, connecting and key_unread are read without locks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/served/service_link/sync_report.h"
#include "core/shell/planner/facts.h"
#include "core/sync/history/store.h"
#include "core/system/config/sync_record.h"
#include "core/system/secret/secret.h"
#include "lib/base/error.h"

namespace fernwick::hostsync {

// How long each exchange with the live-room service may take.
struct Limits {
  std::chrono::milliseconds key_line{20'000};   // a sync key or clear line
  std::chrono::milliseconds start{20'000};      // the service coming up for a connect
  std::chrono::milliseconds discover{30'000};   // /sync/v1/discover
  std::chrono::milliseconds resolve{30'000};    // /sync/v1/resolve and /sync/v1/removal
  std::chrono::milliseconds configure{30'000};  // /sync/v1/configure
  std::chrono::milliseconds preview{30'000};    // /sync/v1/preview
  std::chrono::milliseconds bind{6 * 3600'000}; // /sync/v1/bind: a whole first download
};

// A mutex that counts how often it was taken. Everything the sync facts
// are derived from changes only with State::mu held, so facts derived under
// it stay good for as long as nobody else has taken it since.
class CountingMutex {
 public:
  void lock() {
    m_.lock();
    ++taken_;
  }
  bool try_lock() {
    if (!m_.try_lock()) return false;
    ++taken_;
    return true;
  }
  void unlock() { m_.unlock(); }
  // How often it was taken so far. REQUIRES: held.
  uint64_t taken() const { return taken_; }

 private:
  std::mutex m_;
  uint64_t taken_ = 0;
};

// A synced folder's part of the facts.
struct SyncedFolder {
  std::string id;
  bool enabled = false;
  appcore::Origin origin;
  bool viewer = false;
  appcore::FolderSync sync;
};

// The sync facts as last derived, with what they were derived from besides
// the state under mu: the day and zone, the history's revision and the
// key-unread flag.
struct DerivedFacts {
  uint64_t taken = 0;  // mu's count while they were derived
  int64_t day = 0;
  int offset = 0;
  uint64_t history = 0;
  bool key_unread = false;
  appcore::SyncFacts sync;
  std::vector<SyncedFolder> synced;
  std::unordered_map<std::string_view, size_t> synced_at;  // index in synced by id
  std::vector<appcore::FolderFact> account_folders;
  std::vector<appcore::EventFact> events;
};

struct State {
  // The key store ("system" or "file"); null when none could be opened.
  std::unique_ptr<secret::Store> store;
  // With the system store: the older key file's store (secrets/ of the
  // configuration folder), read first and deleted by connect and disconnect.
  std::unique_ptr<secret::Store> older;
  Limits limits;

  std::mutex action_mu;  // connect and disconnect
  std::mutex wanted_mu;  // one send of the wanted state at a time, in order
  CountingMutex mu;      // everything below but the atomics
  std::optional<config::Sync> record;
  // The held conflicts last read, per session id, and the sessions whose
  // last read failed (logged once per run of failures).
  std::map<std::string, std::vector<appcore::EventFact>> conflicts;
  std::set<std::string> bad_logged;
  // Notice ids being delivered now (not yet recorded as shown).
  std::set<std::string> delivering;
  // The newest sync report of the live-room service (none before the first
  // since start).
  std::optional<servicelink::SyncReport> last;
  // Sessions whose first download runs now (left out of the wanted state,
  // shown syncing), and per folder id the error its last failed first
  // download left (kept until that folder is set up again).
  std::set<std::string> binding;
  std::map<std::string, std::string> bind_failed;
  // The sync facts last derived (kept while mu was not taken by others).
  std::optional<DerivedFacts> derived;

  std::atomic<bool> held{false};       // an account is connected
  std::atomic<int> connecting{0};      // connects in progress
  std::atomic<bool> key_unread{false};  // the last key read found none

  // The move from Corvanta Local: one at a time, and the Corvanta Local
  // root ids moved since this core started, in the order moved.
  std::mutex move_mu;
  bool move_running = false;
  std::vector<std::string> move_moved;
  std::once_flag history_once;
  std::unique_ptr<synchistory::Store> history;
};

// The core's sync state, made on first use with the key store of this
// configuration folder (FERNWICK_SECRET_STORE=file: the private folder
// secrets/, else the system keyring under this folder's profile).
State& Of(hoststate::App& a);
// The cached record, loaded on first use (a failure is returned and nothing
// is cached). REQUIRES: Of(a).mu held.
base::Result<config::Sync*> RecordLocked(hoststate::App& a);
// The history store of sync-history/ in the configuration folder.
synchistory::Store& History(hoststate::App& a);

}  // namespace fernwick::hostsync
