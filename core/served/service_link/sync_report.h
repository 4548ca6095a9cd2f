// The sync state the live-room service reports to the core: sessions,
// progress, conflicts, held removals and recent events. Members the record
// does not know are dropped; raw members are passed on unread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"
#include "lib/json/decode.h"
#include "lib/json/value.h"

namespace fernwick::servicelink {

struct SyncProgress {
  std::string phase;
  int64_t done = 0;
  int64_t total = 0;
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
};

struct SyncRemovalHeld {
  int64_t files = 0;
  std::vector<std::string> paths;
};

struct SyncSessionReport {
  std::string sessionId;
  std::string rootId;
  int64_t accountId = 0;
  std::string status;
  bool running = false;
  json::Value paused;
  int64_t pendingCount = 0;
  int64_t conflicts = 0;
  int64_t blocked = 0;
  std::map<std::string, int64_t> blockedBy;
  std::optional<std::string> lastSyncAt;
  json::Value lastError;
  std::optional<SyncProgress> progress;
  std::optional<SyncRemovalHeld> removalHeld;
  json::Value record;
};

struct SyncEvent {
  std::string id;
  std::string sessionId;
  std::string rootId;
  std::string at;
  std::string action;
  std::string file;
  std::string type;
};

struct SyncReport {
  int64_t seq = 0;
  std::vector<SyncSessionReport> sessions;
  bool keyRefused = false;
  json::Value accounts;
  std::vector<SyncEvent> events;
};

base::Status FromJson(const json::Value& v, SyncProgress* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, SyncRemovalHeld* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, SyncSessionReport* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, SyncEvent* out, const json::DecodeOptions& o);
base::Status FromJson(const json::Value& v, SyncReport* out, const json::DecodeOptions& o);

// The receiver of reports; runs on the reporting request's task. False when
// it could not keep the report (the route answers 503 "not-ready", so that
// the service sends it again).
using SyncSink = std::function<bool(const SyncReport&)>;

}  // namespace fernwick::servicelink
