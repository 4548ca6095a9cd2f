#include "core/pages/site/tables.h"

#include <re2/re2.h>

#include <string>

namespace fernwick::server {

bool ValidCopyID(std::string_view id) {
  static const re2::RE2 re{std::string(kCopyIDPattern)};
  return re2::RE2::FullMatch(re2::StringPiece(id.data(), id.size()), re);
}

std::string_view RecalcOutcomeMessage(std::string_view code) {
  if (code == "no-browser")
    return "The write succeeded, but no open tab or hidden browser could recalculate it. Open the document to "
           "refresh its computed values.";
  if (code == "save-refused")
    return "A page recalculated this write, but the document changed again before it could save. Read the "
           "document again for current values.";
  if (code == "page-error")
    return "The write succeeded, but the page failed while recalculating. Open the document to see the error.";
  if (code == "timeout")
    return "The write succeeded, but recalculation timed out. Open the document to refresh computed values, or "
           "retry with ?timeout= up to 15000 ms.";
  return "";
}

}  // namespace fernwick::server
