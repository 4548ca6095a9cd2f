// The offer to move folders over from Corvanta Local, the maker's older
// local app: one folder the move concerns (MoveFolderInfo) and what keeps
// the move from starting now (MoveBlockers). The snapshot holds the offer
// itself as localMoveOffer, moveFolders and moveBlockers.
//
// JSON form: one key per field, spelled as the field, all required (the
// snapshot adapter's defaults for a folder without synced or skip do not
// apply here).
#pragma once

#include <cstdint>
#include <string>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

struct MoveFolderInfo {
  std::string id;  // the older app's id of the folder
  std::string name;
  int64_t port = 0;     // where Corvanta Local serves it now
  std::string address;  // where this system serves it after the move
  bool synced = false;
  std::string skip;  // empty, or the code of why it stayed behind

  const std::string& identity() const { return id; }
  bool operator==(const MoveFolderInfo&) const = default;
  static base::Result<MoveFolderInfo> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct MoveBlockers {
  bool localRunning = false;  // Corvanta Local runs: quit it first
  bool needsKey = false;      // a folder syncs there and no accepted key is connected here

  bool operator==(const MoveBlockers&) const = default;
  static base::Result<MoveBlockers> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
