// The running core's side of "fernwick service install": the check of the
// file before its install question is asked, and how the install stands
// for the status lines the command polls with.
#pragma once

#include <string>

#include "core/program/app_state/app.h"

namespace fernwick::host {

// For an absolute path to an existing HTML file: "failed ..." when its
// install facts cannot be read, "refused not-service ..." when the page is
// no background service, else "" (the install goes on; other paths are
// left to the install effect's own checks).
std::string ServiceInstallCheck(hoststate::App& a, const std::string& path);

// "asking", "done Installed <name> as the background service \"<service>\".",
// "refused not-installed <sentence>", "failed <error>", or "refused
// not-asked ..." when no install of the file was started.
std::string ServiceInstallStatus(hoststate::App& a, const std::string& path);

}  // namespace fernwick::host
