// Legacy per-site ports: older versions served each site on a port of its
// own on 127.0.0.1. Every remembered port is held ("parked") at start: a
// top-level navigation to a page there goes on to the page's current
// address; anything else gets a small explanatory page. Nothing on a held
// port serves a document or accepts a write.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/program/app_state/app.h"
#include "core/program/app_state/held_ports.h"
#include "lib/http/request.h"

namespace fernwick::host {

// "ordinary", "dead", "revoked", "moved from Corvanta Local".
std::string_view KindText(hoststate::RecoveryKind k);

using TargetFunc = std::function<std::optional<std::string>(const http::Request& r)>;

// Holds every remembered legacy port; ports equal to the listening port or
// taken by another program are forgotten (and the settings saved once).
void StartLegacyRedirects(hoststate::App& a);
// Holds one port for anchor; whether it is held now.
bool ParkPortTo(hoststate::App& a, const std::string& anchor, int port, std::string_view page,
                hoststate::RecoveryKind kind, TargetFunc target);
// Releases the held port of anchor (not a revoked one); its port, or 0.
int Unpark(hoststate::App& a, const std::string& anchor);
// Holds the released port of a folder whose trust was removed again, as a
// revoked one that answers with the nothing-open page.
void HoldRevokedPort(hoststate::App& a, const std::string& anchor);
// Closes every held port (shutdown).
void CloseParked(hoststate::App& a);

}  // namespace fernwick::host
