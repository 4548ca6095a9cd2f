// The one loopback port: choosing it at start-up, binding it on 127.0.0.1 and
// [::1], the HTTP server over those listeners and the in-process tunnel
// listener, the request hold gate, and what the person is told when the
// configured port is taken or no port can be bound.
//
// Port order: the configured port unless it is one of the retired automatic
// ports (24190 to 25990 in steps of 200); then 1212, 4545, 9797, 3434, 1111;
// then up to 20 random ports from 10000 to 32767 (never 10080).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/program/front/retired_ports.h"
#include "core/program/app_state/app.h"
#include "lib/base/error.h"

namespace fernwick::host {

inline const std::vector<int> kPortCandidates = {1212, 4545, 9797, 3434, 1111};

// Binds port on both loopback addresses (port 0: the system picks one).
base::Result<hoststate::BoundPort> BindLoopback(int port);
// Chooses, binds and serves the port; false when the core must not go on.
bool StartListener(hoststate::App& a);
// Lets the requests held since start-up through.
void ReleaseRequests(hoststate::App& a);
// A uniform port from 10000 to 32767, never 10080.
int RandomPort();
// The dialog text for a taken port.
std::string PortTakenMessage(int port, int pid, const std::string& name, bool offerable);
// The peer-account check around a loopback listener.
std::shared_ptr<http::Listener> WrapPeerListener(hoststate::App& a, std::shared_ptr<http::Listener> l);

}  // namespace fernwick::host
