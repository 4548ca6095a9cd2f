// Texts of the General and AI Editing panes that need their arguments: the
// names of effort levels and models, and the model column's label.
// General::dashboardAddress is in setting_texts.h.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/setting_texts.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings::General {

// The display name of an effort level ("low" "Low", "xhigh" "Extra high");
// any other identifier, letter case included, as it is.
std::string aiEffortName(std::string_view effort);
// "<tool> model".
std::string aiModelLabel(std::string_view tool);
// The display name of a model identifier; any other identifier as it is.
std::string aiModelDisplayName(std::string_view model);

}  // namespace fernwick::app::strings::General
