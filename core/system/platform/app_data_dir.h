// The data folder, where the program keeps what the person makes with it
// (the uploads library, the default workspace): $FERNWICK_APP_DATA_DIR when
// it is an absolute path, else $XDG_DATA_HOME/fernwick, else
// ~/.local/share/fernwick. Every part of the program resolves it here.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::platform {

inline constexpr std::string_view kAppDataDirEnv = "FERNWICK_APP_DATA_DIR";

// The data folder, cleaned (not created, links not resolved).
base::Result<std::string> AppDataDir();
// The uploads library: "uploads" in the data folder.
base::Result<std::string> UploadsLibraryDir();
// Where earlier versions kept the same things: ~/fernwick.
base::Result<std::string> LegacyAppDataDir();

}  // namespace fernwick::platform
