// One folder of the core's snapshot ("folders"): a folder on this computer
// that the person trusts or serves, or a folder of the person's account or a
// team on the hosted sync service, with where it comes from, its sync state,
// which folder actions the core would accept now and why it refuses others,
// and the outside service that also carries it.
//
// Writing differs between the records: WireFolder writes all 18 keys every
// time (an absent parentID or shared as null); WireOrigin and WireFolderWhy
// leave absent members out (a why with no reasons is {}); WireFolderCan,
// WireReason and WireFolderShared write every key. No value is checked
// against the texts the core is known to write: states, origin kinds and
// reason codes are carried as sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/coding/path.h"
#include "app/records/sync.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireOrigin {
  std::string kind;                     // "local", "account" or "team"
  std::optional<std::string> username;  // account: its user; team: the signed-in person
  std::optional<std::string> team;      // team: the team's name

  bool operator==(const WireOrigin&) const = default;
  static base::Result<WireOrigin> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// Which folder actions the core would accept now; all seven required.
struct WireFolderCan {
  bool serve = false;
  bool stopServing = false;
  bool sync = false;
  bool stopSyncing = false;
  bool stopTrusting = false;
  bool merge = false;
  bool openWorkspace = false;

  bool operator==(const WireFolderCan&) const = default;
  static base::Result<WireFolderCan> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireReason {
  std::string code;  // "overlaps-served", "connect-first", ...
  std::string text;  // one sentence for people, shown unchanged

  bool operator==(const WireReason&) const = default;
  static base::Result<WireReason> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireFolderWhy {
  std::optional<WireReason> serve;
  std::optional<WireReason> sync;
  std::optional<WireReason> stopTrusting;
  std::optional<WireReason> merge;

  bool operator==(const WireFolderWhy&) const = default;
  static base::Result<WireFolderWhy> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireFolderShared {
  std::string service;  // the outside service's name as shown
  bool on = false;      // ask before new code from it runs

  bool operator==(const WireFolderShared&) const = default;
  static base::Result<WireFolderShared> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireFolder {
  // Made, copied, moved and ended in folder.cc alone, not in every unit that keeps one.
  WireFolder() noexcept;
  WireFolder(const WireFolder&);
  WireFolder(WireFolder&&) noexcept;
  WireFolder& operator=(const WireFolder&);
  WireFolder& operator=(WireFolder&&) noexcept;
  ~WireFolder();

  std::string id;
  std::string name;
  std::string path;         // absolute; empty when not on this computer
  std::string displayPath;  // the home folder written "~"
  WireOrigin origin;
  std::optional<std::string> parentID;
  bool trusted = false;
  bool served = false;
  bool synced = false;
  std::string address;  // host:port without a scheme; empty when not served under a name
  std::string url;
  std::string state;  // "ok", "missing", "not-on-this-computer", ...
  int64_t documentCount = 0;
  int64_t storageBytes = 0;
  WireFolderSync sync;
  WireFolderCan can;
  WireFolderWhy why;
  std::optional<WireFolderShared> shared;

  bool operator==(const WireFolder&) const;
  static base::Result<WireFolder> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
