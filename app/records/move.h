// A move of folders over from Corvanta Local, the maker's older local app,
// while it is offered, running or just done (the snapshot's "move"), and one
// folder of it.
//
// folders is required: [] is a move with no folders, null or a missing key
// fails. The optional flags and a folder's synced and skip are left out when
// absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireMoveFolder {
  std::string id;  // Corvanta Local's identifier of the folder
  std::string name;
  int64_t port = 0;     // where Corvanta Local serves it
  std::string address;  // where this system serves it once moved; may be empty
  std::optional<bool> synced;
  std::optional<std::string> skip;  // why it stayed at an earlier attempt

  bool operator==(const WireMoveFolder&) const = default;
  static base::Result<WireMoveFolder> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct WireMove {
  std::string state;  // "offered", "running" or "done"
  std::vector<WireMoveFolder> folders;
  std::optional<bool> localRunning;
  std::optional<bool> needsKey;

  bool operator==(const WireMove&) const = default;
  static base::Result<WireMove> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
