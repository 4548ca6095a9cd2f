// The start of HTML file apps in every core: the stores of installed apps
// and power grants are opened and the apps host made.
#pragma once

#include <string>

#include "core/program/app_state/app.h"

namespace fernwick::host {

// Opens both stores in the configuration folder (the tier store's first
// sights tell which documents were downloaded) and sets a.apps. When the
// opening fails, logs "HTML file apps: <error>" and sets a host without
// stores, leaving every file as it was. REQUIRES: the tiers started.
void StartPageApps(hoststate::App& a);

// The answer to "open-app <id> [token]": "ok" once the app's window is
// brought forward or starting (the token handed to it; with apps switched
// off the window learns that from its launch), else one line saying why.
std::string OpenApp(hoststate::App& a, const std::string& id, const std::string& activation_token);

}  // namespace fernwick::host
