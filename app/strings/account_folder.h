// Texts of the sheet that picks where a sync account's folder lives, that
// need their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/hostwire/answers.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings::AccountFolder {

// "Where should @<username> live on this computer?"
std::string title(std::string_view username);
// "<documents> HTML files, <size> will download." (plural always).
std::string willDownload(int64_t documents, std::string_view size);
// What syncing an existing folder would do: "1 file to upload, " or "<n>
// files to upload, ", then the bare download and different counts.
std::string willSync(const hostwire::SyncCounts& counts);

}  // namespace fernwick::app::strings::AccountFolder
