// The dashboard in the running host: its server, made once the listener is
// bound and the served folders started, answering the dashboard's loopback
// name; its interface over the shell core's state; and the opening of a
// dashboard page through a one-time entry address.
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "lib/http/handler.h"

namespace fernwick::host {

// Makes the dashboard server; a failure is logged as "The workspace is
// unavailable: <error>" and leaves the host without a dashboard.
void StartDashboard(hoststate::App& a);
// Answers a request for the dashboard's name: the server, or 503 "The
// workspace is unavailable" when it could not be made.
void ServeDashboardRequest(hoststate::App& a, http::ResponseWriter& w, http::Request& r);
// Whether a path belongs to the dashboard (its interface and entry paths
// also while it is missing).
bool DashboardOwnsPath(hoststate::App& a, std::string_view path);
// Opens a dashboard page (route "" is the start page) in the browser through
// a one-time entry address: "bad-arguments" for a route that is no page,
// "not-yet" without a dashboard.
std::optional<shellapi::Refusal> OpenDashboardPage(hoststate::App& a, const std::string& route);
// Runs the tray's "dashboard.open" with route on a background task.
void OpenDashboardLater(hoststate::App& a, const std::string& route);

}  // namespace fernwick::host
