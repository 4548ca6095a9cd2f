// Answers for addresses where nothing is served: the recovery headers, the
// nothing-open and approve-again pages, and the retired-label answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/program/app_state/app.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::host {

// The page for an address that serves nothing now.
extern const std::string_view kNothingOpenPage;
// The page for a trusted folder that must be approved again.
extern const std::string_view kApproveAgainPage;

// Sets Cache-Control "no-store", X-Frame-Options "DENY" and
// Content-Security-Policy "frame-ancestors 'none'".
void RecoveryHeaders(http::ResponseWriter& w);
// Answers 404 with the recovery headers and page.
void WriteRecoveryPage(http::ResponseWriter& w, std::string_view page);
// Whether the trusted folder whose path is key is gone or no longer the same.
bool RetiredIsDead(hoststate::App& a, const std::string& key);
// Answers 302 to target with the recovery headers and Referrer-Policy
// "strict-origin".
void WriteRecoveryRedirect(http::ResponseWriter& w, const std::string& target);
// Answers for a label that no open site serves.
void ServeRetired(hoststate::App& a, http::ResponseWriter& w, http::Request& r, const std::string& label);

// A navigation that may be sent to a page's current address: the request
// path without its leading "/" and the document's absolute path.
struct Relocation {
  std::string rel;
  std::string abs;
};
std::optional<Relocation> Relocatable(hoststate::App& a, const http::Request& r);
// Where a request for the site of anchor should go now, if anywhere.
std::optional<std::string> RecoveryTargetFor(hoststate::App& a, const std::string& anchor, const http::Request& r,
                                             bool dead);
// The moved first site's page for a request on the dashboard host, if any.
std::optional<std::string> MovedSiteTarget(hoststate::App& a, const http::Request& r);
// Refuses a page's write on the dashboard host that belongs to the moved
// first site (409 "site-moved"); whether it answered.
bool RefuseMovedFirstSiteWrite(hoststate::App& a, http::ResponseWriter& w, const http::Request& r);

}  // namespace fernwick::host
