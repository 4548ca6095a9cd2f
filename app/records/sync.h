// Sync with the hosted service: the connection as a whole (the snapshot's
// "sync") and one folder's sync state (the "sync" member of a folder).
//
// WireSyncState writes an absent lastFinishedAt as null but leaves an absent
// keyStore or everOn out. WireFolderSync always writes lastFinishedAt and
// download (null when absent) and writes role and setUpFailed only when
// present. download is the value model's first-download progress, whose four
// keys are all required.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/coding/path.h"
#include "app/model/folder.h"
#include "lib/base/error.h"
#include "lib/base/time_format.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireSyncState {
  bool connected = false;
  std::string username;   // empty when not connected
  std::string keySuffix;  // last four characters of the sync key
  bool paused = false;
  int64_t syncingFiles = 0;
  int64_t offlineChanges = 0;
  int64_t viewOnlyTeams = 0;
  std::optional<base::SysTime> lastFinishedAt;
  std::string fullName;
  std::optional<std::string> keyStore;  // "system", "file", or empty when not connected
  std::optional<bool> everOn;

  bool operator==(const WireSyncState&) const = default;
  static base::Result<WireSyncState> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireFolderSync {
  std::string state;  // "up-to-date", "syncing", "paused", "conflicts" or "off"
  int64_t files = 0;
  std::optional<base::SysTime> lastFinishedAt;
  int64_t uploadedToday = 0;
  int64_t downloadedToday = 0;
  std::optional<std::string> role;
  std::optional<model::FirstDownload> download;  // present while the first download runs
  std::optional<std::string> setUpFailed;

  bool operator==(const WireFolderSync&) const = default;
  static base::Result<WireFolderSync> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
