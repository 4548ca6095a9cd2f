// Standing runs, answers and links the person can take back from the app's
// settings, as the snapshot lists them: what installed apps run now
// ("runningNow"), answers to pages that asked for permissions
// ("pageGrants"), answers to callers of background services
// ("serviceGrants"), files linked to coding-agent sessions ("linkedFiles")
// and folders the pages of one site may read ("readAccess").
//
// Two keys differ from their members: "appId" holds appID and "serviceId"
// holds serviceID; "appID" or "serviceID" on the wire is a missing key.
// Every member is required but WireRunningItem's engine, label and
// stopNotice, which are written only when present. Times are held as the
// text sent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireRunningItem {
  std::string id;
  std::string appID;
  std::string appName;
  std::string kind;  // "command", "menu-bar", "agent-turn", "service", "ai", or another word
  std::optional<std::string> engine;
  std::optional<std::string> label;
  std::string started;
  std::optional<bool> stopNotice;

  bool operator==(const WireRunningItem&) const = default;
  static base::Result<WireRunningItem> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WirePageGrant {
  std::string id;
  std::string name;
  std::string path;
  std::string answer;  // "allow" or "never"
  std::string owner;   // "yours" or "elsewhere"
  bool typed = false;
  std::string at;

  bool operator==(const WirePageGrant&) const = default;
  static base::Result<WirePageGrant> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireServiceGrant {
  std::string id;
  std::string serviceID;
  std::string serviceName;
  std::string callerOrigin;  // "file:", "folder:" or "app:" and what it names
  std::string callerLabel;
  std::string answer;  // "allow" or "never"
  std::string at;

  bool operator==(const WireServiceGrant&) const = default;
  static base::Result<WireServiceGrant> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireLinkedFile {
  std::string id;
  std::string path;
  std::string name;
  std::string kind;          // "claude", "agy", or another agent's kind
  std::string programLabel;  // "Claude Code", "Antigravity", "Agent"
  std::string sessionLabel;
  std::string createdAt;

  bool operator==(const WireLinkedFile&) const = default;
  static base::Result<WireLinkedFile> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireReadAccess {
  std::string id;
  std::string folder;  // full path
  std::string place;   // as shown: "~", "~/..." or the full path
  std::vector<std::string> pages;  // sorted full paths; may be empty

  bool operator==(const WireReadAccess&) const = default;
  static base::Result<WireReadAccess> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
