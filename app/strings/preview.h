// Notes of the app running on sample data. The component gallery's texts
// (strings::Preview::Gallery::title, ...) are in the generated table.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Preview {

// "Build 1: this would open <name> in your browser."
std::string wouldOpen(std::string_view name);

}  // namespace fernwick::app::strings::Preview
