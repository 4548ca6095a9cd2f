// One recently opened single HTML file, or one open now on a loopback site
// of its own, as the core's snapshot lists it under "documents".
//
// Written with all nine keys every time: an absent folderID or openedAt is
// written as null. The core also writes "appID", which this record does not
// name; it is ignored when read and never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/base/time_format.h"
#include "lib/json/value.h"

namespace fernwick::app::records {

struct WireDocument {
  std::string id;                          // the core's identifier of the document
  std::string name;                        // the file name as shown
  std::string place;                       // where it lives, as shown ("~/notes")
  std::optional<std::string> folderID;     // the listed folder nearest above the file
  std::string url;                         // where it is served; empty when not open
  bool openNow = false;
  std::optional<base::SysTime> openedAt;   // absent when open but not among the recent ones
  bool fileMissing = false;
  int64_t versionsKept = 0;

  bool operator==(const WireDocument&) const = default;
  static base::Result<WireDocument> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::records
