// The bodies the core answers the loopback client's requests with, read
// leniently where the core may leave members out: a reply's members are all
// optional; a refusal needs only "code" (no "retryable" is false, no "text"
// empty, lists empty); a preview needs nothing; a warning needs only "code".
// A member of the wrong JSON type fails the whole reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/coding/path.h"
#include "app/hostwire/answers.h"
#include "app/records/snapshot.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::hostclient {

struct LoopbackRefusalBody {
  std::string code;
  std::optional<bool> retryable;
  std::optional<std::string> text;
  std::optional<std::string> field;
  std::optional<std::string> subjectID;
  std::optional<std::vector<std::string>> documents;
  std::optional<hostwire::SyncCounts> counts;
  std::optional<std::vector<std::string>> running;

  static base::Result<LoopbackRefusalBody> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
  hostwire::HostRefusal refusal() const;
};

struct LoopbackWarningBody {
  std::string code;
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> names;

  static base::Result<LoopbackWarningBody> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct LoopbackPreviewBody {
  std::optional<std::string> address;
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::optional<std::vector<LoopbackWarningBody>> warnings;
  std::optional<std::string> sharedService;

  static base::Result<LoopbackPreviewBody> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
  hostwire::HostCheckAnswer answer() const;
};

struct LoopbackReply {
  std::optional<bool> ok;
  std::optional<int64_t> rev;
  std::optional<records::WireSnapshot> snapshot;
  std::optional<LoopbackPreviewBody> preview;
  std::optional<LoopbackRefusalBody> error;

  static base::Result<LoopbackReply> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
  static base::Result<LoopbackReply> Read(std::string_view body);
};

}  // namespace fernwick::app::hostclient
