// Fixed tables of package server shared by the routes of later features:
// the form of recovery copy ids and the messages of data writes that waited
// for a recalculation.
#pragma once

#include <string_view>

namespace fernwick::server {

// A recovery copy id: 1 to 80 letters, digits, "_" or "-".
inline constexpr std::string_view kCopyIDPattern = "^[A-Za-z0-9_-]{1,80}$";
// Whether id has the form of a recovery copy id.
bool ValidCopyID(std::string_view id);

// The message of a recalculation outcome code ("no-browser", "save-refused",
// "page-error", "timeout"); "" for any other code.
std::string_view RecalcOutcomeMessage(std::string_view code);

}  // namespace fernwick::server
