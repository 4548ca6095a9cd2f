#include "app/strings/history.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::History {

std::string title(std::string_view folder) { return Cat({"Folder history \u00b7 ", folder}); }

std::string entry(model::HistoryEntry::Kind kind, std::string_view path) {
  using K = model::HistoryEntry::Kind;
  std::string_view phrase = "Uploaded ";
  switch (kind) {
    case K::uploaded: phrase = "Uploaded "; break;
    case K::downloaded: phrase = "Downloaded "; break;
    case K::renamed: phrase = "Renamed "; break;
    case K::removed: phrase = "Removed "; break;
    case K::conflict: phrase = "Conflict in "; break;
    case K::settled: phrase = "Settled a conflict in "; break;
  }
  return Cat({phrase, path});
}

}  // namespace fernwick::app::strings::History
