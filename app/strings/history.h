// A folder's sync history.
#pragma once

#include <string>
#include <string_view>

#include "app/model/history_entry.h"

namespace fernwick::app::strings::History {

// The title of one history entry: the kind's phrase followed directly by
// the path ("Uploaded ~/a.html", "Conflict in ~/a.html").
std::string entry(model::HistoryEntry::Kind kind, std::string_view path);

}  // namespace fernwick::app::strings::History
