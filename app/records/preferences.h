// The person's settings as the core holds them (the snapshot's
// "preferences"), with the tools AI editing can use.
//
// Preferences: six required fields, eight optional ones. A tool: only id is
// required. Absent optionals are left out when written, never written as
// null; an empty text, list or map is present. Nothing is defaulted here:
// how the app reads an absent switch or policy is its reader's business.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "app/records/offline.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireAIEditTool {
  std::string id;  // "claude", "codex", "agy", or a custom command's name
  std::optional<bool> custom;
  std::optional<bool> found;
  std::optional<std::string> model;
  std::optional<std::string> defaultModel;
  std::optional<std::vector<std::string>> models;
  std::optional<std::string> effort;
  std::optional<std::string> defaultEffort;
  std::optional<std::vector<std::string>> efforts;
  std::optional<std::map<std::string, std::vector<std::string>>> modelEfforts;
  std::optional<std::string> command;

  bool operator==(const WireAIEditTool&) const = default;
  static base::Result<WireAIEditTool> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WirePreferences {
  bool openAtLogin = false;
  bool openAtLoginChosen = false;
  bool aiEditing = false;
  std::string appearance;  // "system", "light" or "dark"
  std::string yourName;
  bool useName = false;
  std::optional<std::string> aiEditTool;
  std::optional<std::vector<WireAIEditTool>> aiEditTools;
  std::optional<bool> pageApps;
  std::optional<bool> offlineCopies;
  std::optional<WireOfflinePolicy> offlinePolicy;
  std::optional<bool> agentSessions;
  std::optional<bool> aiReadApps;
  std::optional<bool> dangerApps;

  bool operator==(const WirePreferences&) const = default;
  static base::Result<WirePreferences> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
