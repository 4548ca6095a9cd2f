// One page of a folder's sync history as the core sends it
// (WireHistoryPage: {"entries":[{"id","at","kind","path"}...],"next":...})
// and the app's HistoryPage made from it.
//
// Reading is strict: a page without "entries", or an entry missing one of
// its four texts, does not read at all. Converting drops entries of a kind
// the app does not know; an "at" that is no internet date-time (with or
// without a fraction of a second) leaves the entry without a time and a day.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/coding/path.h"
#include "app/hostwire/time_zone.h"
#include "app/model/history_entry.h"
#include "lib/base/error.h"
#include "lib/base/time_format.h"
#include "lib/json/value.h"

namespace fernwick::app::hostclient {

struct WireHistoryPage {
  struct Entry {
    std::string id;
    std::string at;
    std::string kind;
    std::string path;

    bool operator==(const Entry&) const = default;
    static base::Result<Entry> FromJSON(const json::Value& v, const coding::Path& at);
    json::Value ToJSON() const;
  };
  std::vector<Entry> entries;
  std::optional<std::string> next;  // the cursor of the next older page

  bool operator==(const WireHistoryPage&) const = default;
  static base::Result<WireHistoryPage> FromJSON(const json::Value& v, const coding::Path& at);
  json::Value ToJSON() const;

  // The app's page, seen at now in calendar: titles from the text table, an
  // empty detail, the time of day ("9:30 AM") and the day ("Today" on now's
  // calendar day, else "Mar 1, 2025").
  model::HistoryPage page(base::SysTime now, const hostwire::TimeZone& calendar) const;
};

}  // namespace fernwick::app::hostclient
