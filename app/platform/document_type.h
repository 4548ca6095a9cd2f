// The app's document type on this desktop: the shared MIME database learns
// "application/x-fernwick" (files "*.fernwick", a kind of text/html) from
// $XDG_DATA_HOME/mime/packages/fernwick.xml, and the app's desktop entry
// applications/<build id>.desktop opens it (and HTML files) with the app's
// program. Each file is written only when its text differs; then
// update-mime-database and update-desktop-database bring the desktop's
// caches in line.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::app::platform {

// The texts of the two files.
std::string MimePackageText();
std::string AppEntryText(std::string_view program);

// Writes what differs and refreshes the caches it touched (the MIME cache
// also when it is missing). program is the app's executable (absolute).
// Errors start "platform: ".
base::Status RegisterDocumentType(std::string_view program, std::string_view buildID);

}  // namespace fernwick::app::platform
