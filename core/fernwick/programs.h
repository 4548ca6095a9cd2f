// The strict headers of pages served on 127.0.0.1 to the person's own
// browser behind one-time page tickets (page_tickets.h), and the retired
// "/programs" path.
#pragma once

#include <string>

#include "core/fernwick/app.h"
#include "core/fernwick/page_tickets.h"
#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::fernwick {

// 64 lower-case hex digits from 32 secure random bytes.
std::string RandomHex64();
// The first value of a cookie in the request ("" when none).
std::string CookieValue(const http::Request& r, std::string_view name);
// Sets the strict headers of a ticket page with its style nonce.
void ProgramsHeaders(http::ResponseWriter& w, const std::string& nonce);
// Answers "/programs" and below on 127.0.0.1: a redirect to the dashboard's
// settings page.
void ServePrograms(App& a, http::ResponseWriter& w, http::Request& r);

}  // namespace fernwick::fernwick
