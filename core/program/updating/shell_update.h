// The update commands with which the desktop app hands its core over to an
// update that the app installs as a whole bundle: update-prepare (checks,
// write drain, hand-off, the recovery supervisor), update-abort (calls a
// preparation off) and update-status (how the last update ended). Each
// answers one line whose first word is the outcome. A core on this system
// never runs from an app bundle, so a preparation ends "failed
// not-in-bundle" there; abort and status work as anywhere.
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"

namespace fernwick::host {

// "prepared <txid>" / "prepared -", "refused ...", "failed ...".
std::string PrepareShellUpdate(hoststate::App& a, const std::string& version, int64_t pid, bool quit, bool force);
// "aborted", or "failed not-shell".
std::string AbortShellUpdate(hoststate::App& a, const std::string& txid);
// "ok", `off config sets "updates": "off"` or "failed <version> <reason>".
std::string ShellUpdateStatus(hoststate::App& a);
// The app bundle whose Contents/MacOS folder holds program, if any.
std::optional<std::string> AppBundleFor(const std::string& program);

}  // namespace fernwick::host
