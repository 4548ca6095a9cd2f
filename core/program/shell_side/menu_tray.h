// The tray's rows and what a click on one does: each click becomes one
// action of the shell core, run with the tray's caller class through the
// same entry the desktop app uses; refusals are logged and shown as a
// notification.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "core/system/tray/tray.h"

namespace fernwick::desktop {

// The rows of the tray now.
std::vector<tray::MenuItem> TrayMenuRows(hoststate::App& a);
// Runs what a click on row id asks for.
void DoTrayMenu(hoststate::App& a, const std::string& id);
// The action type and its JSON arguments of row id; empty type: none.
std::pair<std::string, std::string> MenuAction(hoststate::App& a, const std::string& id);
// The tray's "Check for updates…": tells at once of a version already
// ready, else asks for a check whose outcome the person is then told; the
// refusal of update.check, or none.
std::optional<shellapi::Refusal> CheckForUpdatesFromTray(hoststate::App& a);
// Logs a refusal and shows it as a notification.
void ReportTrayRefusal(hoststate::App& a, const std::optional<shellapi::Refusal>& refusal);
// Runs one action for the person with the tray's caller class and a fresh
// "tray-" id; its refusal or none.
std::optional<shellapi::Refusal> TrayDo(hoststate::App& a, const std::string& type, const std::string& args = "");

}  // namespace fernwick::desktop
