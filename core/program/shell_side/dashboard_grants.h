// Power the web dashboard asks for. The dashboard's actions that grant
// power never run as sent: while the core runs on its own with its tray
// (native grants) each known one becomes a native flow (a chooser, a
// secret prompt or a confirmation) that runs in a background task, while
// the dashboard is answered "pending" at once; once the person answered,
// the flow runs the action as the tray's. At most one flow runs at a time
// ("dialog-open"). A short direct table lets a few other dashboard actions
// run as the tray's at once when their arguments keep to known keys.
// Without native grants every such action is refused "needs-confirmation",
// and without dialogs "no-dialogs".
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/state/core_state.h"
#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "lib/json/value.h"

namespace fernwick::desktop {

// The arguments a flow is made from, read from the action's JSON object.
struct GrantArgs {
  std::string id;
  bool existing = false;
  std::string command;
  std::optional<bool> on;
};

// A native flow; it captures what it needs and runs on a background task.
using GrantFlowFn = std::function<void()>;

// The allowed argument keys of type in the grant table, or null when the
// type has no native flow.
const std::vector<std::string_view>* GrantKeys(std::string_view type);
// The allowed argument keys of type in the direct table, or null.
const std::vector<std::string_view>* DirectKeys(std::string_view type);

// The dashboard's direct actions: handled (with a refusal for bad
// arguments, else to run as the tray's) or not handled.
corestate::DirectGrant DashboardDirectGrant(hoststate::App& a, const shellapi::Action& action);
// The dashboard's actions that grant power: starts the native flow and
// answers "pending", or the reason it cannot.
shellapi::Refusal DashboardGrant(hoststate::App& a, const shellapi::Action& action);
// The flow for type and its arguments, or empty when there is none (an
// unknown folder or app, "on" not true, "folder.serve" with an id, apps
// not available).
GrantFlowFn GrantFlow(hoststate::App& a, const std::string& type, const GrantArgs& args, const json::Object& table);

// Runs type with table as its arguments as a tray action; a refusal is
// reported.
void RunGrant(hoststate::App& a, const std::string& type, const json::Object& table);
// Logs and tells the person a refused grant; nothing without a refusal.
void GrantRefused(hoststate::App& a, const std::string& type, const std::optional<shellapi::Refusal>& refusal);
// Logs a dialog of type that could not be shown.
void GrantDialogFailed(hoststate::App& a, const std::string& type, const base::Error& e);
// The dashboard's "folder.relink": where the folder moved, confirmed when
// the new place brings warnings.
void GrantRelink(hoststate::App& a, const std::string& folder_id);
// The dashboard's "folder.setUpTeam": where the team folder goes, and a
// confirmation when that folder already holds files.
void GrantTeamFolder(hoststate::App& a, const std::string& folder_id, bool existing);
// The words of a custom rewrite command, or "command-invalid" (an empty
// line or an unclosed quote) / "command-not-found" (its program is not on
// the login PATH, learned once more before giving up).
std::expected<std::vector<std::string>, shellapi::Refusal> CustomCommand(hoststate::App& a, const std::string& command);
// What the dashboard may offer while native grants are on: the "can"
// table with everything that cannot run this way turned off.
std::map<std::string, bool> NativeDashboardCan(const std::map<std::string, bool>& can, bool apps_available);

// The dashboard's entry in the state model: both operations above.
void InstallDashboardGrants(hoststate::App& a, corestate::CoreState::Options& opts);

}  // namespace fernwick::desktop
