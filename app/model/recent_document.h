// Three records that stand in lists of the host snapshot: one recent single
// HTML file (RecentDocument), one folder that pages were allowed to read
// (ReadAccess) and one HTML file linked to an agent session (LinkedFile).
//
// JSON form: one key per field, spelled as the field. RecentDocument's
// folderID and openedAt are optional (left out when absent); openedAt is a
// date, written in UTC with three fraction digits (app/coding/date.h), and
// the only date of the value model. Every other key of the three is
// required.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "lib/base/error.h"
#include "lib/base/time_format.h"
#include "lib/json/value.h"

namespace fernwick::app::model {

struct RecentDocument {
  std::string id;
  std::string name;
  std::string place;  // display text; may begin with "~/"
  bool fileMissing = false;
  int64_t versionsKept = 0;
  bool openNow = false;
  std::string opened;  // "Today at 9:30 AM", "Yesterday at ...", a date, or ""
  std::string url;
  std::optional<std::string> folderID;
  std::optional<base::SysTime> openedAt;

  const std::string& identity() const { return id; }
  bool operator==(const RecentDocument&) const = default;
  static base::Result<RecentDocument> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct ReadAccess {
  std::string id;
  std::string place;
  std::vector<std::string> pages;  // paths of the pages open now that may read it

  const std::string& identity() const { return id; }
  bool operator==(const ReadAccess&) const = default;
  static base::Result<ReadAccess> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

struct LinkedFile {
  std::string id;
  std::string path;
  std::string name;
  std::string kind;          // "claude", "agy", or another agent's kind
  std::string programLabel;  // "Claude Code", ...
  std::string sessionLabel;  // may be empty
  std::string createdAt;     // the core's text

  const std::string& identity() const { return id; }
  bool operator==(const LinkedFile&) const = default;
  static base::Result<LinkedFile> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;
};

}  // namespace fernwick::app::model
