// The HTML file apps installed through the core program, as each snapshot
// reports them (InstalledApp, with the powers allowed to it, AllowedPower,
// and the folders and files it keeps access to, KeptRoot), and two records
// the request window shows for app questions: what changed in an app's code
// since it was last accepted (CodeChange) and the planned fix for one
// outside script loaded without an integrity pin (ScriptFix).
//
// Texts hold what the core sent, unchanged (screens clean them before
// showing). JSON form: one key per field, spelled as the field; every
// non-optional field is required, so an InstalledApp without "kept",
// "never" or "activity" does not read in this form. CodeChange and ScriptFix
// are a contract with the core: its request records carry them as
// "codeChange" (all ten keys required) and "fixes" ("src" and "action"
// required, "why" and "noVersion" left out by the core when empty or false).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "app/model/app_activity.h"
#include "app/model/folder.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

// A power the person allowed an app; scope only for "shortcuts".
struct AllowedPower {
  std::string power;
  std::optional<std::string> scope;

  bool operator==(const AllowedPower&) const = default;
  static base::Result<AllowedPower> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// A folder or file an app keeps access to. Its identity is `root`.
struct KeptRoot {
  std::string root;
  std::string name;
  std::string path;
  std::string kind;  // "file" or "directory" (anything but "file" shows as a folder)

  const std::string& identity() const { return root; }
  bool operator==(const KeptRoot&) const = default;
  static base::Result<KeptRoot> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// An app's current code against the code last accepted.
struct CodeChange {
  std::vector<std::string> added;
  std::vector<std::string> removed;
  int64_t scripts = 0;
  int64_t handlers = 0;
  int64_t other = 0;
  bool valuesOnly = false;
  std::vector<std::string> diff;  // "- " and "+ " lines, at most 400 from the core
  bool diffCut = false;
  bool noBefore = false;
  std::vector<std::string> held;

  bool operator==(const CodeChange&) const = default;
  static base::Result<CodeChange> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// The planned fix for one outside script: "pin", "copy" or "cannot" (with
// `why`). The record does not check that `why` goes only with "cannot".
struct ScriptFix {
  std::string src;
  std::string action;
  std::optional<std::string> why;
  std::optional<bool> noVersion;

  bool operator==(const ScriptFix&) const = default;
  static base::Result<ScriptFix> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

// One installed app. Built field by field in declared order (designated
// initialisers); `shared` starts absent and is set afterwards by whoever has
// a sharing state. Its identity is `id`.
struct InstalledApp {
  // Made, copied, moved and ended in installed_app.cc alone, not in every unit that keeps one.
  InstalledApp() noexcept;
  InstalledApp(const InstalledApp&);
  InstalledApp(InstalledApp&&) noexcept;
  InstalledApp& operator=(const InstalledApp&);
  InstalledApp& operator=(InstalledApp&&) noexcept;
  ~InstalledApp();

  std::string id;
  std::string name;
  std::string path;
  bool missing = false;
  std::string origin;    // "mine", "unknown", or another word kept as it is
  std::string launcher;  // path of the app's launcher
  std::vector<KeptRoot> kept;
  std::vector<std::string> never;
  std::vector<AppActivity> activity;  // newest first
  std::optional<std::string> fullAccess;
  std::optional<bool> fullAccessTyped;
  std::optional<bool> follows;
  std::optional<bool> claimable;
  std::optional<std::string> owner;
  std::optional<std::string> codeState;
  std::optional<int64_t> clipboardReads;
  std::optional<std::vector<AllowedPower>> allowed;
  std::optional<FolderShared> shared;
  std::optional<bool> windowless;
  std::optional<std::string> serviceName;
  std::optional<std::string> serviceStatus;
  std::optional<std::string> serviceSummary;
  std::optional<std::vector<std::string>> serviceOps;
  std::optional<bool> serviceKeepRunning;
  std::optional<std::string> serviceError;

  const std::string& identity() const { return id; }
  bool operator==(const InstalledApp&) const;
  static base::Result<InstalledApp> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
