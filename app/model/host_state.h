// The running core program itself (HostInfo, with its permission map over
// the shell API's action types), the connection to the hosted sync service
// (SyncState) and software updates (UpdateState, with the version text to
// show).
//
// JSON form: one key per field, spelled as the field, every one required
// except UpdateState's ready, downloading and lastCheck, which are left out
// when absent. Times are display texts made by the snapshot adapter, empty
// when the core gave none; only the last check's instant is kept exactly, so
// that two checks within the same minute still read as two.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/base/time_format.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

struct HostInfo {
  std::string version;
  std::string os;
  int64_t port = 0;
  std::string dashboardURL;
  std::string service;              // the service program's state word, "failed" among them
  std::map<std::string, bool> can;  // action type -> allowed now; a type not listed is allowed
  bool appsAvailable = false;

  bool operator==(const HostInfo&) const = default;
  static base::Result<HostInfo> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct SyncState {
  bool connected = false;
  std::string username;
  std::string keySuffix;
  int64_t syncingFiles = 0;
  bool paused = false;
  int64_t viewOnlyTeams = 0;
  std::string lastFinished;  // display text
  std::string fullName;
  int64_t offlineChanges = 0;
  bool keyInFile = false;  // the key is kept in a file only the person can read
  bool everOn = false;

  bool operator==(const SyncState&) const = default;
  static base::Result<SyncState> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// How the core's last update check ended.
struct UpdateCheck {
  base::SysTime at{};
  std::string result;  // "found", "latest", "failed", or a word of a later core

  bool operator==(const UpdateCheck&) const = default;
  static base::Result<UpdateCheck> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct UpdateState {
  std::string current;
  std::optional<std::string> ready;  // a downloaded version waiting for a restart
  std::string checked;               // display text of the last check
  bool automatic = false;
  bool finishing = false;
  bool checking = false;
  std::optional<std::string> downloading;  // the version being downloaded
  std::optional<UpdateCheck> lastCheck;    // absent before the first check of this run

  // The version text to show ("short", a word C++ keeps): "2.3"
  // for "2.3.0" (exactly three parts split at ".", the third exactly "0");
  // any other text unchanged.
  static std::string shortVersion(std::string_view version);

  bool operator==(const UpdateState&) const = default;
  static base::Result<UpdateState> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
