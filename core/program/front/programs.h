// The strict headers of pages served on 127.0.0.1 to the person's own
// browser behind one-time page tickets (page_tickets.h), and the retired
// "/programs" path.
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "core/program/app_state/page_tickets.h"
#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::host {

// Sets the strict headers of a ticket page with its style nonce.
void ProgramsHeaders(http::ResponseWriter& w, const std::string& nonce);
// Answers "/programs" and below on 127.0.0.1: a redirect to the dashboard's
// settings page.
void ServePrograms(hoststate::App& a, http::ResponseWriter& w, http::Request& r);

}  // namespace fernwick::host
