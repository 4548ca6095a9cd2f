// A folder's history page: its title and the text of each entry. Its static
// texts (strings::History::today, ...) are in the generated table.
#pragma once

#include <string>
#include <string_view>

#include "app/model/history_entry.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings::History {

// "Folder history · <folder>".
std::string title(std::string_view folder);

// The title of one history entry: the kind's phrase followed directly by
// the path ("Uploaded ~/a.html", "Conflict in ~/a.html").
std::string entry(model::HistoryEntry::Kind kind, std::string_view path);

}  // namespace fernwick::app::strings::History
