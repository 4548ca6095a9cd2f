#include "core/program/front/programs.h"

#include "core/program/sites/sites.h"
#include "lib/base/encoding.h"
#include "lib/base/strings.h"

namespace fernwick::host {

using hoststate::App;
using hoststate::CookieValue;
using hoststate::RandomHex64;
using flows::kDashboardHost;

void ProgramsHeaders(http::ResponseWriter& w, const std::string& nonce) {
  auto& h = w.header();
  h.Set("Content-Security-Policy", "default-src 'none'; style-src 'nonce-" + nonce +
                                       "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  h.Set("X-Frame-Options", "DENY");
  h.Set("X-Content-Type-Options", "nosniff");
  h.Set("Cache-Control", "no-store");
  h.Set("Referrer-Policy", "same-origin");
  h.Set("Cross-Origin-Opener-Policy", "same-origin");
  h.Set("Cross-Origin-Resource-Policy", "same-origin");
}

void ServePrograms(App& a, http::ResponseWriter& w, http::Request& r) {
  if (r.method != "GET" && r.method != "HEAD") {
    w.header().Set("Allow", "GET, HEAD");
    http::Error(w, "Method Not Allowed", 405);
    return;
  }
  // No dashboard is made by this build: its loopback name at this port.
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Location", fmt::format("http://{}:{}/settings", kDashboardHost, a.rt->port.load()));
  w.WriteHeader(302);
}

}  // namespace fernwick::host
