// Answers for addresses where nothing is served: the recovery headers, the
// nothing-open and approve-again pages, and the retired-label answer.
#pragma once

#include <string>
#include <string_view>

#include "core/fernwick/app.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::fernwick {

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
bool RetiredIsDead(App& a, const std::string& key);
// Answers for a label that no open site serves.
void ServeRetired(App& a, http::ResponseWriter& w, http::Request& r, const std::string& label);

}  // namespace fernwick::fernwick
