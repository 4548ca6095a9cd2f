// The person's installed HTML file apps as the snapshot lists them under
// "installedApps" (WireInstalledApp, with its kept files and folders,
// WireKeptRoot, its allowed powers, WireAllowedPower, and its activity log,
// WireAppActivity), and the new app an AI engine is making now ("newApp",
// WireNewAppRun).
//
// id, name, path, missing and origin are required; launcher is required in
// the record but a missing key or null reads as empty text (a present value
// of another type still fails); the other optional members get no default,
// so "allowed": [] stays a present empty list. Written in field order: the
// six first members always, shared always (null when absent), every other
// optional member only when present. Times (an activity's at, a new app's
// started) are held as the text sent, not as dates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "app/records/folder.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

// One entry of an app's activity log: "at" and "kind" required, every other
// member optional and written only when present ("exit": 0 is present).
struct WireAppActivity {
  std::string at;    // RFC 3339 text as sent; any text reads
  std::string kind;  // "install", "grant", "command", "files", "ai", ... or another word
  std::optional<std::string> power;
  std::optional<std::string> root;
  std::optional<int64_t> reads;
  std::optional<int64_t> writes;
  std::optional<int64_t> trashed;
  std::optional<int64_t> files;
  std::optional<std::string> engine;
  std::optional<std::string> end;
  std::optional<bool> typed;
  std::optional<bool> follow;
  std::optional<std::string> run;
  std::optional<std::string> phase;
  std::optional<std::vector<std::string>> argv;
  std::optional<int64_t> exit;
  std::optional<int64_t> ms;

  bool operator==(const WireAppActivity&) const = default;
  static base::Result<WireAppActivity> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireKeptRoot {
  std::string root;  // the grant's scope; names it when the app asks to remove it
  std::string name;
  std::string path;
  std::string kind;  // "file" or "directory"

  bool operator==(const WireKeptRoot&) const = default;
  static base::Result<WireKeptRoot> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireAllowedPower {
  std::string power;
  std::optional<std::string> scope;  // the key combination of an allowed shortcut

  bool operator==(const WireAllowedPower&) const = default;
  static base::Result<WireAllowedPower> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireInstalledApp {
  // Made, copied, moved and ended in installed_app.cc alone, not in every unit that keeps one.
  WireInstalledApp() noexcept;
  WireInstalledApp(const WireInstalledApp&);
  WireInstalledApp(WireInstalledApp&&) noexcept;
  WireInstalledApp& operator=(const WireInstalledApp&);
  WireInstalledApp& operator=(WireInstalledApp&&) noexcept;
  ~WireInstalledApp();

  std::string id;
  std::string name;
  std::string path;
  bool missing = false;
  std::string origin;    // "mine", "unknown", or another word
  std::string launcher;  // empty when the core sent none
  std::optional<std::vector<WireKeptRoot>> kept;
  std::optional<std::vector<std::string>> never;
  std::optional<std::vector<WireAppActivity>> activity;  // newest first
  std::optional<std::string> fullAccess;
  std::optional<bool> fullAccessTyped;
  std::optional<bool> follows;
  std::optional<bool> claimable;
  std::optional<std::string> owner;
  std::optional<std::string> codeState;
  std::optional<int64_t> clipboardReads;
  std::optional<std::vector<WireAllowedPower>> allowed;
  std::optional<WireFolderShared> shared;
  std::optional<bool> windowless;
  std::optional<std::string> serviceName;
  std::optional<std::string> serviceStatus;
  std::optional<std::string> serviceSummary;
  std::optional<std::vector<std::string>> serviceOps;
  std::optional<bool> serviceKeepRunning;
  std::optional<std::string> serviceError;

  bool operator==(const WireInstalledApp&) const;
  static base::Result<WireInstalledApp> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireNewAppRun {
  std::string sentence;
  std::string started;  // RFC 3339 text as sent; any text reads

  bool operator==(const WireNewAppRun&) const = default;
  static base::Result<WireNewAppRun> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
