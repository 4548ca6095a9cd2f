// One folder the core program knows about, as the desktop app shows it, and
// the small records that hang off a folder: where it comes from
// (FolderOrigin), which folder actions the core allows now (FolderCan) and
// why not (FolderWhy of HostReason), the progress of its first download
// (FirstDownload), its switch for code that arrives through a sharing
// service (FolderShared), the sync-state words (FolderSyncState) and a
// folder offered for trusting in the sample content (TrustCandidate).
//
// Records are plain values compared field by field; their JSON form has one
// key per field, spelled as the field, optional fields left out when absent.
// FirstDownload's form is a contract with the core: the folder sync record
// carries it as its member "download" with the four keys all required.
// FolderOrigin is written {"local":{}}, {"account":{"username":...}} or
// {"team":{"name":...}}; reading counts only those three keys (none or
// several fail as a type mismatch "Invalid number of keys found, expected
// one.") and requires the inner object and its payload key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

struct FolderOrigin {
  struct Local {
    bool operator==(const Local&) const = default;
  };
  struct Account {
    std::string username;
    bool operator==(const Account&) const = default;
  };
  struct Team {
    std::string name;
    bool operator==(const Team&) const = default;
  };
  using Case = std::variant<Local, Account, Team>;

  Case value;

  static FolderOrigin local() { return {Local{}}; }
  static FolderOrigin account(std::string username) { return {Account{std::move(username)}}; }
  static FolderOrigin team(std::string name) { return {Team{std::move(name)}}; }

  // True for account and team folders (whatever their names), false for local.
  bool canSync() const { return !std::holds_alternative<Local>(value); }

  bool operator==(const FolderOrigin&) const = default;
  static base::Result<FolderOrigin> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// Which folder actions the core allows now.
struct FolderCan {
  bool serve = false;
  bool stopServing = false;
  bool sync = false;
  bool stopSyncing = false;
  bool stopTrusting = false;
  bool merge = false;
  bool openWorkspace = false;

  bool operator==(const FolderCan&) const = default;
  static base::Result<FolderCan> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// The core's reason code and the sentence shown to people.
struct HostReason {
  std::string code;
  std::string text;

  bool operator==(const HostReason&) const = default;
  static base::Result<HostReason> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// The core's reasons attached to some folder actions.
struct FolderWhy {
  std::optional<HostReason> serve;
  std::optional<HostReason> sync;
  std::optional<HostReason> stopTrusting;
  std::optional<HostReason> merge;

  bool operator==(const FolderWhy&) const = default;
  static base::Result<FolderWhy> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// Progress of a folder's first download to this computer.
struct FirstDownload {
  int64_t done = 0;
  int64_t total = 0;
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;

  // done / total when total is 1 or more, else 0; not clamped.
  double fraction() const;

  bool operator==(const FirstDownload&) const = default;
  static base::Result<FirstDownload> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// The switch for code that arrives through a sharing service: when on, apps
// in the folder ask before running code that changed elsewhere.
struct FolderShared {
  std::string service;
  bool on = false;

  bool operator==(const FolderShared&) const = default;
  static base::Result<FolderShared> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// The words a folder's syncState takes.
namespace FolderSyncState {
inline constexpr std::string_view off = "off";
inline constexpr std::string_view upToDate = "up-to-date";
inline constexpr std::string_view syncing = "syncing";
inline constexpr std::string_view conflicts = "conflicts";
inline constexpr std::string_view paused = "paused";
}  // namespace FolderSyncState

// A folder offered for trusting in the sample content. No JSON form.
struct TrustCandidate {
  std::string name;
  std::string path;  // "~" for the home folder
  int64_t documents = 0;

  bool operator==(const TrustCandidate&) const = default;
};

// One folder. Built field by field in declared order (designated
// initialisers); download, setUpFailed and shared start absent and are set
// afterwards by whoever has them.
struct Folder {
  // Made, copied, moved and ended in folder.cc alone, not in every unit that keeps one.
  Folder() noexcept;
  Folder(const Folder&);
  Folder(Folder&&) noexcept;
  Folder& operator=(const Folder&);
  Folder& operator=(Folder&&) noexcept;
  ~Folder();

  std::string id;
  std::string name;
  std::string path;  // display path, home written "~"
  FolderOrigin origin;
  std::optional<std::string> parentID;
  bool served = false;
  bool synced = false;
  std::string address;  // host:port, no scheme
  int64_t documentCount = 0;
  std::string status;
  bool onThisMac = false;  // the folder exists on this computer
  bool missingOnDisk = false;
  std::string versionsSize;
  std::string lastSync;
  std::string historySummary;
  bool becameViewer = false;
  std::string fullPath;
  std::string url;
  std::string state;  // the core's word, "ok" for an ordinary folder
  std::optional<FolderCan> can;
  FolderWhy why;
  int64_t storageBytes = 0;
  std::optional<FirstDownload> download;
  std::string syncState;  // one of the FolderSyncState words
  std::optional<std::string> setUpFailed;
  std::optional<FolderShared> shared;

  // The folder's identity in lists.
  const std::string& identity() const { return id; }
  // True for folders of the sync account or of a team.
  bool fromAccount() const { return origin.canSync(); }
  // Not on this computer and its sync is paused: it cannot be set up here.
  bool cannotSetUp() const { return !onThisMac && syncState == FolderSyncState::paused; }
  // The value of onThisMac.
  bool trusted() const { return onThisMac; }

  bool operator==(const Folder&) const;
  static base::Result<Folder> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
