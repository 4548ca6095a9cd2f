// Texts of the Advanced pane and the change-port sheet that need their
// arguments. Advanced::portSub is in setting_texts.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/strings/setting_texts.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings::Advanced {

// "Currently <port>".
std::string portCurrent(int64_t port);
// What moving off port does to addresses, bookmarks and browser data.
std::string portMoveBody(int64_t port);
// The names joined with ", "; empty for none.
std::string openDocuments(const std::vector<std::string>& names);

}  // namespace fernwick::app::strings::Advanced
