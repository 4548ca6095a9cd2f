// The core program itself as the snapshot's "host" reports it: version,
// system, port, dashboard address, the state of its service program,
// whether it reports itself stopped, and which action types it offers now.
//
// Every field is required except appsAvailable, which the core writes only
// when true and which is left out when absent. The permission map keeps
// every member the core sends, known to the app or not; each must be true or
// false. "os" is whatever text the core writes ("linux" here).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireHostState {
  std::string version;
  std::string os;
  int64_t port = 0;
  std::string dashboardURL;
  std::string service;  // "off", "starting", "running", "restarting" or "failed"
  bool stopped = false;
  std::map<std::string, bool> can;  // action type -> offered now
  std::optional<bool> appsAvailable;

  bool operator==(const WireHostState&) const = default;
  static base::Result<WireHostState> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
