// Texts of setting up a team folder and following its first download that
// need their arguments. The static texts (strings::TeamSetup::notEmpty,
// ...) are in the generated table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/folder.h"
#include "app/strings/texts.h"

namespace fernwick::app::strings::TeamSetup {

// "Set up <team>".
std::string title(std::string_view team);
// "It's inside <name>."
std::string inside(std::string_view name);
// Why the first download failed: the disk-full or offline sentence for
// "disk-full" and "offline" (exactly), the general one for no code and any
// other. (The static text firstDownloadFailed is the general sentence.)
std::string_view firstDownloadFailedFor(std::optional<std::string_view> code);
// "Downloading <files> of <total> files · <size> of <totalSize> MB".
std::string downloading(int64_t files, int64_t total, std::string_view size, std::string_view totalSize);
// The same with the byte counts in megabytes (millions of bytes) with one
// decimal, always a point: 1,500,000 bytes is "1.5".
std::string downloading(const model::FirstDownload& download);

}  // namespace fernwick::app::strings::TeamSetup
