// The key the app host library is signed with, and what launchers record of
// it. The launcher program loads a window library only when its SHA-256
// carries an Ed25519 signature under this key; the core writes the key's
// team, a ten-character id of it, into each app's app.json.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::pageapps {

// The bundle id of the desktop app that app.json names.
inline constexpr std::string_view kHostBundleID = "com.fernwick.Fernwick";

// The 32-byte public key built into this program.
std::string_view AppHostKey();
// The key's team: the first ten characters of the base-32 (A-Z, 2-7) form
// of the key's SHA-256.
std::string AppHostTeam();

// app.json of an app: {"entry":1,"appId":id,"hostBundleId":...,"teamId":...}
// and a line feed.
std::string AppJSONText(std::string_view id);
// Writes it into the app's first window folder (WindowDataDirs, made 0700
// when missing) as a 0644 file renamed into place; with only_missing, a
// file already there is left alone.
base::Status WriteAppJSON(std::string_view home, std::string_view id, bool only_missing = false);

}  // namespace fernwick::pageapps
