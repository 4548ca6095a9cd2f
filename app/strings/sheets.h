// Texts several sheets share.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::app::strings::Sheets {

// "“<name>” is already taken. Try another name."
std::string taken(std::string_view name);

}  // namespace fernwick::app::strings::Sheets
