// The person's preferences as the core reports them (PreferenceState) and
// one AI edit tool the core found (AIEditTool).
//
// JSON form: one key per field, spelled as the field. AIEditTool needs every
// key but modelEfforts (left out when absent). PreferenceState is written
// with all fourteen keys and needs the first eight (openAtLogin through
// aiEditTools); the last six may be missing or null and then read as
// pageApps, offlineCopies and agentSessions true, aiReadApps and dangerApps
// false, and the default offline policy.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/coding/path.h"
#include "app/model/offline_policy.h"
#include "app/model/screen_enums.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

struct AIEditTool {
  std::string id;  // "claude", "codex", "agy", "custom", ...
  bool custom = false;
  bool found = false;
  std::string model;  // empty: the tool's default model
  std::string defaultModel;
  std::vector<std::string> models;
  std::string effort;  // empty: the default effort
  std::string defaultEffort;
  std::vector<std::string> efforts;
  std::optional<std::map<std::string, std::vector<std::string>>> modelEfforts;
  std::string command;  // the custom command line

  // The effort levels to offer for model (defaultModel when model is
  // empty): its own non-empty list in modelEfforts, else efforts.
  std::vector<std::string> effortsFor(std::string_view model) const;

  const std::string& identity() const { return id; }
  bool operator==(const AIEditTool&) const = default;
  static base::Result<AIEditTool> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct PreferenceState {
  bool openAtLogin = false;
  bool aiEditing = false;
  Appearance appearance = Appearance::system;
  std::string yourName;
  bool useName = false;
  bool openAtLoginChosen = false;
  std::string aiEditTool;  // id of the chosen tool; empty when none
  std::vector<AIEditTool> aiEditTools;
  bool pageApps = true;
  bool offlineCopies = true;
  OfflinePolicy offlinePolicy;
  bool agentSessions = true;
  bool aiReadApps = false;
  bool dangerApps = false;

  bool operator==(const PreferenceState&) const = default;
  static base::Result<PreferenceState> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
