// Host names of this program: site labels, the loopback names and the check
// that a "host:port" is one of the program's own origins.
#pragma once

#include <string>
#include <string_view>

#include "core/program/app_state/app.h"

namespace fernwick::flows {

// The label of the dashboard's loopback host name, and its older name.
inline constexpr std::string_view kDashboardHost = "fernwick.localhost";
inline constexpr std::string_view kOldDashboardHost = "dashboard.fernwick.localhost";

// A site label: 1 to 63 lower-case letters, digits and hyphens, neither
// first nor last a hyphen.
bool ValidLabel(std::string_view label);
// Whether a lower-cased "host:port" is one of this program's origins.
bool OwnsOrigin(hoststate::App& a, const std::string& hostport);

}  // namespace fernwick::flows
