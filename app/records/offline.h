// The offline-copies policy (nested in the preferences), how much the
// offline-copies store holds now (the snapshot's "offline"), and the core's
// view of which app opens HTML files (the snapshot's "fileTypes").
//
// The policy and the state have only required fields. Every field of the
// file types is optional and left out when absent; its defaultApp travels
// under the key "default". The file types are read in the key order
// "managed", "htmlOpenWith", "stopped", "default" (so that is the order in
// which a failure is found) and written in field order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireOfflinePolicy {
  std::string mode;   // "default" or "full"; other texts are kept as sent
  std::string space;  // "500mb", "2gb" or "10gb"
  bool limited = false;
  bool images = false;
  bool video = false;
  bool audio = false;
  int64_t limitMB = 0;  // 0: no size limit

  bool operator==(const WireOfflinePolicy&) const = default;
  static base::Result<WireOfflinePolicy> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireOfflineState {
  bool available = false;
  int64_t bytes = 0;
  int64_t files = 0;

  bool operator==(const WireOfflineState&) const = default;
  static base::Result<WireOfflineState> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireFileTypes {
  std::optional<bool> managed;
  std::optional<std::string> defaultApp;  // key "default"; "unknown" when the core cannot tell
  std::optional<bool> htmlOpenWith;
  std::optional<bool> stopped;

  bool operator==(const WireFileTypes&) const = default;
  static base::Result<WireFileTypes> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
