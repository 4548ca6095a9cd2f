// The network reach of a page: which outside origins its markup, styles and
// scripts name, and the Content-Security-Policy that keeps a page within a
// reach once it has been accepted. The scan reads text; it runs nothing.
// Loopback names are never part of a reach.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/trust/network_reach/origins.h"

namespace fernwick::netlimit {

// The distinct origins a page names, sorted (empty when it cannot be parsed).
std::vector<std::string> Scan(std::string_view page);
// Scan with companions added.
std::vector<std::string> Reach(std::string_view page);
// The Content-Security-Policy for a page served at page_url that may reach
// the allowed origins.
std::string Policy(std::string_view page_url, const std::vector<std::string>& allowed);
// The loopback origin that a blocked-load report names, or empty.
std::string BlockedLocal(std::string_view report_body);

// Comment removal for the scan (exposed for tests).
std::string StripJSComments(std::string_view text);
std::string StripBlockComments(std::string_view text);

}  // namespace fernwick::netlimit
