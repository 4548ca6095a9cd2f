// sync.json: what the sync subsystem remembers (device id, connected account,
// synced folders, notices shown). This package only loads and saves it; its
// owner serialises every change and save.
//
// File form (schema "v" 1): keys in the order of Sync's members, each written
// even when empty or null except a session's "offAtDisconnect" (left out when
// 0); lists are never null; two-space indentation and one line feed at the
// end. Keys this version does not know, at any level, are kept and written
// back after the known ones. The file is replaced through a private
// temporary file that is synced before the rename.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::config {

inline constexpr std::string_view kSyncFile = "sync.json";
// Code of the refusal of a file of another schema.
inline constexpr std::string_view kSyncNewer = "sync_newer";
// Most notice ids kept.
inline constexpr size_t kMaxNotified = 500;

struct SyncAccount {
  int64_t ActorID = 0;      // "actorId"
  std::string Username;     // "username"
  std::string FullName;     // "fullName"
  std::string KeySuffix;    // "keySuffix": last four characters of the key
  std::string KeyStore;     // "keyStore": kind of secret store holding the key
  std::string ConnectedAt;  // "connectedAt": RFC 3339 UTC
  json::Object Extra;
  bool operator==(const SyncAccount&) const = default;
};

struct SyncKeyRefused {
  std::string Since;  // "since"
  json::Object Extra;
  bool operator==(const SyncKeyRefused&) const = default;
};

struct SyncSwitch {
  bool Enabled = false;               // "enabled"
  std::optional<std::string> Reason;  // "reason", null when absent
  json::Object Extra;
  bool operator==(const SyncSwitch&) const = default;
};

// One account the hosted service reported.
struct SyncAccountRow {
  // Made, copied, moved, ended and compared in sync_record.cc alone.
  SyncAccountRow();
  SyncAccountRow(const SyncAccountRow&);
  SyncAccountRow(SyncAccountRow&&) noexcept;
  SyncAccountRow& operator=(const SyncAccountRow&);
  SyncAccountRow& operator=(SyncAccountRow&&) noexcept;
  ~SyncAccountRow();

  int64_t AccountID = 0;  // "accountId"
  std::string Kind;
  std::string Username;
  std::string DisplayName;
  std::string Role;
  std::string FolderID;  // "folderId"
  SyncSwitch Sync;       // "sync"
  std::optional<std::string> WebURL;  // "webUrl", null when absent
  json::Object Extra;
  bool operator==(const SyncAccountRow&) const;
};

struct SyncCached {
  std::string Username;
  std::string DisplayName;
  std::string Role;
  json::Object Extra;
  bool operator==(const SyncCached&) const = default;
};

struct SyncPaused {
  std::string Reason;
  std::string Since;
  json::Object Extra;
  bool operator==(const SyncPaused&) const = default;
};

// One synced folder.
struct SyncSession {
  // Made, copied, moved, ended and compared in sync_record.cc alone.
  SyncSession();
  SyncSession(const SyncSession&);
  SyncSession(SyncSession&&) noexcept;
  SyncSession& operator=(const SyncSession&);
  SyncSession& operator=(SyncSession&&) noexcept;
  ~SyncSession();

  std::string ID;      // "id"
  std::string RootID;  // "rootId"
  int64_t AccountID = 0;
  std::string Kind;
  SyncCached Cached;
  std::optional<SyncPaused> Paused;          // null when not paused
  std::optional<std::string> LegacyMetaDir;  // "legacyMetaDir", text or null
  bool Enabled = false;
  int64_t OffAtDisconnect = 0;  // left out when 0
  json::Object Extra;
  bool operator==(const SyncSession&) const;
};

// The sync record. Made by LoadSync, which remembers the path it came from.
class Sync {
 public:
  int64_t V = 1;
  std::string DeviceID;  // "deviceId": a random version-4 UUID
  std::optional<SyncAccount> Account;
  bool Paused = false;
  std::optional<SyncKeyRefused> KeyRefused;
  std::vector<SyncAccountRow> Accounts;
  std::vector<SyncSession> SyncSessions;
  std::vector<std::string> Notified;  // notice ids, oldest first
  json::Object Extra;

  // Writes the record to the file it was loaded from, keeping the newest
  // 500 notice ids (in memory too).
  base::Status Save();
  // The file this record was loaded from ("" when not made by LoadSync).
  const std::string& FilePath() const { return path_; }
  // The members and unknown fields are equal (the file path is not compared).
  bool operator==(const Sync& o) const {
    return V == o.V && DeviceID == o.DeviceID && Account == o.Account && Paused == o.Paused &&
           KeyRefused == o.KeyRefused && Accounts == o.Accounts && SyncSessions == o.SyncSessions &&
           Notified == o.Notified && Extra == o.Extra;
  }

 private:
  friend base::Result<Sync> LoadSync(const std::string& config_dir);
  std::string path_;
};

// Loads <config_dir>/sync.json; a missing file gives a new record with a
// fresh device id (nothing written). A file of another schema is refused
// with kSyncNewer ("sync.json was written by a newer Fernwick (v N)").
base::Result<Sync> LoadSync(const std::string& config_dir);
// Decodes the file's bytes, refusing other schemas as LoadSync does.
base::Result<Sync> DecodeSync(std::string_view bytes);
// The file's bytes for a record.
base::Result<std::string> EncodeSync(const Sync& s);
// A new device id: a random version-4 UUID in lower case.
std::string NewDeviceID();

}  // namespace fernwick::config
