// The core's side of offline copies: opened at start in their folder with
// the person's policy, the boot tag put into served pages, the routes
// answered for every page origin, the dashboard's facts and clearing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/program/app_state/app.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::mirror {

// Opens the store and builds the routes into a.rt->offline; a failure is
// logged and leaves offline copies unavailable for this run.
void OpenOffline(hoststate::App& a);

// The page with the boot tag, or unchanged when offline copies are
// unavailable or switched off.
std::string OfflineBoot(hoststate::App& a, std::string_view page);

// Answers a request under "/_/offline/" for the page origin host (a port is
// dropped); false when offline copies are unavailable or the path is
// another, and nothing was answered.
bool ServeOffline(hoststate::App& a, http::ResponseWriter& w, http::Request& r, std::string_view host);

struct OfflineFacts {
  bool available = false;
  int64_t bytes = 0;
  int64_t files = 0;
};
OfflineFacts Facts(hoststate::App& a);

// Deletes every copy; the error's text when that failed (logged).
std::optional<std::string> ClearOffline(hoststate::App& a);

// Applies the current offline settings to the open store.
void ApplyPolicy(hoststate::App& a);

// Starts the warmer over the served and trusted folders and the recent
// documents (right after OpenOffline); nothing when copies are unavailable.
void StartWarming(hoststate::App& a);
// The folders and files the warmer reads, in order.
std::vector<std::string> WarmFolders(hoststate::App& a);
std::vector<std::string> WarmFiles(hoststate::App& a);
// Makes the warmer's next pass take every file again (copies switched on).
void ResetWarming(hoststate::App& a);

// Ends the warmer and writes the changed indexes (at shutdown).
void FlushOffline(hoststate::App& a);

}  // namespace fernwick::mirror
