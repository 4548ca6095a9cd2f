// Folder trust requests of a page, and auto-registration of app documents
// inside trusted folders.
//
// POST /_/workspace-request/{token}: a page whose document the person
// opened asks to have the document's folder trusted. The answer is 200
// {"ok":true} when the folder is trusted (already, or the person approved
// now) and 403 {"ok":false,"error":"denied"} for every refusal, so the page
// cannot tell a missing hook, a document it did not open, a declined folder
// and a closed site apart. A declined folder (and everything below it) is
// refused without a question while the site lives. The question runs in the
// broker's prompt slot, and the declined list is tested again inside it.
//
// Auto-registration: a top-level navigation to a ".fernwick" document that
// a trusted folder covers and that the registry does not hold is routed
// through the program area (the Route hook); the site then serves it
// itself or redirects the browser (302) to its address. A site starts at
// most 256 auto-registrations in its life, counted before each is tried.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/pages/read_access/broker.h"
#include "core/pages/session/file.h"
#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "core/pages/folder_trust/trust_state.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::server::folder_trust {

// The handler of POST /_/workspace-request/{token} (behind the same-origin
// gate); the body is not read.
void HandleTrustRequest(const site::Site& site, TrustState& state, read_access::Broker& broker,
                        http::ResponseWriter& w, http::Request& r);
// Writes the 403 {"ok":false,"error":"denied"} answer.
void WriteTrustRefused(http::ResponseWriter& w);

// Whether a request for the resolved document path (not registered here)
// auto-registers it; counts the registration when it answers true.
bool ShouldAutoRegister(const site::Site& site, TrustState& state, const http::Request& r, std::string_view path);

// The outcome of AutoRegister: the document to serve here, or handled when
// a redirect was written; neither means "serve as an unregistered file".
struct AutoRegistration {
  std::shared_ptr<session::File> file;
  bool handled = false;
};
// Routes the document through the program area and answers what to do.
AutoRegistration AutoRegister(const site::Site& site, http::ResponseWriter& w, const http::Request& r,
                              const std::string& path);

// TrustRequests: the trust requests and auto-registrations of one site,
// over the functions above; owns the site's TrustState.
class TrustRequests {
 public:
  // broker holds the site's one prompt slot; it outlives the component.
  TrustRequests(const site::Site& site, read_access::Broker& broker) : site_(site), broker_(broker) {}
  TrustRequests(const TrustRequests&) = delete;
  TrustRequests& operator=(const TrustRequests&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  // POST /_/workspace-request/{token}.
  void Handle(http::ResponseWriter& w, http::Request& r) const { HandleTrustRequest(site_, state_, broker_, w, r); }
  // See ShouldAutoRegister and AutoRegister.
  bool ShouldAutoRegister(const http::Request& r, std::string_view path) const {
    return folder_trust::ShouldAutoRegister(site_, state_, r, path);
  }
  AutoRegistration AutoRegister(http::ResponseWriter& w, const http::Request& r, const std::string& path) const {
    return folder_trust::AutoRegister(site_, w, r, path);
  }

 private:
  const site::Site& site_;
  read_access::Broker& broker_;
  mutable TrustState state_;
};

}  // namespace fernwick::server::folder_trust
