// The person's downloads folder: what xdg-user-dir names for DOWNLOAD, else
// ~/Downloads. xdg-user-dir answers the home folder itself when the
// desktop names none; that counts as none.
#pragma once

#include <string>

namespace fernwick::app::platform {

std::string DownloadsFolder();

}  // namespace fernwick::app::platform
