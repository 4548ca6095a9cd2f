// Texts of the sheet that trusts a folder, that need their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::TrustSheet {

// "Trust <folder>?"
std::string title(std::string_view folder);
// "Trust all of <folder>?", for one of the person's main folders.
std::string mainTitle(std::string_view folder);
// "<folder> is one of your main personal folders. Every ".
std::string mainStart(std::string_view folder);
// That folder already holds count trusted folders, which keep their own
// address (the singular for exactly 1).
std::string inside(std::string_view folder, int64_t count);
// The sheet's button: "Trust <folder>".
std::string trust(std::string_view folder);
// "<folder> is inside <around>. Its HTML files get a new address, and
// nothing they stored in your browser moves with them."
std::string insideTrusted(std::string_view folder, std::string_view around);

}  // namespace fernwick::app::strings::TrustSheet
