// The settings window's rules: which panes the sidebar lists and where a
// route to a hidden pane lands, which waiting requests a pane shows, how the
// port, the dashboard's address and the background service's state are
// written, whether a typed port is acceptable, and which controls show. The
// AI edit tool table is in ai_tool_rows.h. Pure functions of their
// arguments; `can` and `hostCan` are whether the core allows the action in
// question, as the calling screen asked it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/host_snapshot.h"
#include "app/model/settings_route.h"

namespace fernwick::app::controls {

// The colour of a status dot.
enum class StatusDotKind { green, amber, blue, red, muted };
inline constexpr std::array<StatusDotKind, 5> kStatusDotKinds = {
    StatusDotKind::green, StatusDotKind::amber, StatusDotKind::blue, StatusDotKind::red, StatusDotKind::muted};
// The dot's name as the kit's status dot takes it: "green", "amber",
// "blue", "red" or "muted".
std::string_view statusDotName(StatusDotKind k);

// A dot and the words beside it.
struct StatusLine {
  StatusDotKind dot = StatusDotKind::muted;
  std::string text;
  bool operator==(const StatusLine&) const = default;
};

namespace SettingsControls {

// Whether the sidebar lists pane: Sync unless the core refuses both
// "sync.connect" and "sync.disconnect", Apps unless it refuses "app.open";
// every pane on the sample.
bool showsPane(model::SettingsPane pane, const model::HostSnapshot& snapshot);
// The route to show for a requested one: a route into a hidden Sync or Apps
// pane (an app's page included) becomes the General pane; any other route
// is shown as asked.
model::SettingsRoute visibleRoute(const model::SettingsRoute& route, const model::HostSnapshot& snapshot);
// The waiting program requests filed under pane, in the snapshot's order.
std::vector<model::WaitingItem> waitingRequests(const model::HostSnapshot& snapshot, model::SettingsPane pane);

// "1212" on the sample, else the port's digits.
std::string port(bool isSample, int64_t port);
// The address without a leading "http://" (else "https://") and without
// trailing slashes: "fernwick.localhost:4545".
std::string dashboardAddress(std::string_view url);
// Why a typed port cannot be used, or none: white space around it is
// ignored; anything but ASCII digits, or a value outside 1024-65535, is
// "Enter a port number between 1024 and 65535."
std::optional<std::string> portProblem(std::string_view typed);

// The background service's state word as a dot and words: "running" green,
// "starting" and "restarting" amber, "failed" red, anything else muted "Not
// running".
StatusLine serviceStatus(std::string_view status);
// A restart is offered for a failed service only, never on the sample.
bool offersServiceRestart(std::string_view status, bool hostCan, bool isSample);
bool showsServiceRestart(bool can);
bool showsOpenAtLogin(bool isSample);
// Only the sample offers switching accounts.
bool showsAccountChange(bool isSample);
bool showsUpdateControls(bool can);
// Whether sync was ever on here.
bool showsSyncLog(const model::SyncState& sync);
bool showsSyncLog(bool isSample, bool can);
bool showsStorageTotals(bool isSample);

// The documents the built-in AI edit program ("ai-edit") may use; none
// without that program.
std::vector<std::string> aiEditAllowedDocuments(const model::HostSnapshot& snapshot);

}  // namespace SettingsControls

}  // namespace fernwick::app::controls
