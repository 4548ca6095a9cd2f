// What installed HTML file apps did and what runs now, as the core reports
// it: one entry of an app's activity log (AppActivity), one run that is
// going on (RunningItem) and a new-app run (NewAppRun).
//
// Words the core sends (activity kinds, `end`, `phase`, running kinds) stay
// text, so a word this app does not know comes back unchanged. Times are the
// core's RFC 3339 texts. JSON form: one key per field, spelled as the field
// (RunningItem's "appID" with a capital D, unlike the core's own record);
// optional fields may be missing or null and are left out when absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

struct AppActivity {
  // Made, copied, moved and ended in app_activity.cc alone, not in every unit that keeps one.
  AppActivity() noexcept;
  AppActivity(const AppActivity&);
  AppActivity(AppActivity&&) noexcept;
  AppActivity& operator=(const AppActivity&);
  AppActivity& operator=(AppActivity&&) noexcept;
  ~AppActivity();

  std::string at;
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

  bool operator==(const AppActivity&) const;
  static base::Result<AppActivity> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct RunningItem {
  std::string id;
  std::string appID;
  std::string appName;
  std::string kind;  // "command", "menu-bar", "agent-turn", "service", "ai" or another word
  std::string engine;
  std::string started;
  std::optional<std::string> label;
  std::optional<bool> stopNotice;

  const std::string& identity() const { return id; }
  bool operator==(const RunningItem&) const = default;
  static base::Result<RunningItem> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct NewAppRun {
  std::string sentence;
  std::string started;

  bool operator==(const NewAppRun&) const = default;
  static base::Result<NewAppRun> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
