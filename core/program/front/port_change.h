// Moving the core to another loopback port: the checks, closing and draining
// writes, saving the port and restarting (exit 75 under the desktop app, else
// a detached copy that waits for this process to end); and, after the
// restart, the former ports that keep answering: page visits go on to the
// same address on the new port, writes are told where the core went.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/program/app_state/held_ports.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/context.h"
#include "lib/http/handler.h"

namespace fernwick::host {

// Checks the move to port, drains writes, saves the port and begins the
// restart; its refusal, or none once the restart has begun.
std::optional<shellapi::Refusal> SetPort(hoststate::App& a, const base::Context& ctx, int port, bool restart_anyway);
// The running work a restart would stop: "work", "sync", both or none.
std::vector<std::string> WorkARestartStops(hoststate::App& a);
// Restarts for the saved port; returns only when the restart could not
// begin (the process then goes on serving on the old port).
void RestartForPort(hoststate::App& a);
// The arguments of the restarted program: "--after-pid=<pid>", then
// "--no-tray" without a tray, else "--open-dashboard=/settings/advanced".
std::vector<std::string> PortRestartArgs(int pid, bool tray_less);
// Holds every former port of the settings record other than the current
// one; called once at start after the sites.
void StartFormerPorts(hoststate::App& a);
// The handler of every held former port.
http::Handler FormerPortHandler(hoststate::App& a);
// Closes every former port's server (shutdown).
void CloseFormerPorts(hoststate::App& a);

}  // namespace fernwick::host
