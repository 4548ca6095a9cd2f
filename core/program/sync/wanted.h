// The wanted sync state the live-room service syncs by: this device, the
// pause switch, the sessions of sync.json as it holds them (none while the
// key is refused) and the served folders, posted to /sync/v1/configure:
//   {"deviceId","paused","sessions":[...],"roots":[{"id","path"}]}  → {"ok","error"}
// Nothing is sent while no account is connected or the service is not
// running.
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "lib/json/value.h"

namespace fernwick::hostsync {

// The body to send, leaving out the served folder leave_out; none while no
// account is connected or the record cannot be read (logged).
std::optional<json::Value> WantedState(hoststate::App& a, const std::string& leave_out);
// Sends the wanted state; failures are logged.
void SendSyncWanted(hoststate::App& a, const std::string& leave_out);

}  // namespace fernwick::hostsync
