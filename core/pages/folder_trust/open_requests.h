// OpenRequests: the read-only banner of app documents reached by a link,
// and its open requests (POST /_/open-request).
//
// An unregistered ".fernwick" file that the person opened by following a
// link is served read-only with a bar offering to trust its folder. The bar
// carries a one-time nonce (43 characters, like a document token) that lives
// 10 minutes; at most 512 are outstanding. Redeeming a nonce spends it,
// whatever the outcome. A declined request suppresses further offers for the
// file's folder and everything below it while the site lives.
//
// Owns the nonces and the declined folders. Depends on the Site, the read
// broker's prompt slot and the page steps handed in at construction.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pages/read_access/broker.h"
#include "core/pages/session/root_dir.h"
#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::server::folder_trust {

// What the banner's page goes through before it is answered.
struct PageSteps {
  // The page with runtime addresses projected for the tab that asks.
  std::function<std::string(http::ResponseWriter&, const http::Request&, std::string)> project;
  // The page with the offline boot added when the hooks ask for it.
  std::function<std::string(const http::Request&, std::string)> offline_boot;
};

class OpenRequests {
 public:
  // broker holds the site's one prompt slot; it outlives the component.
  OpenRequests(const site::Site& site, read_access::Broker& broker, PageSteps steps);
  OpenRequests(const OpenRequests&) = delete;
  OpenRequests& operator=(const OpenRequests&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  // Whether an asset is served read-only with the trust banner (a link
  // click to a ".fernwick" file, with the TrustRequest hook set).
  bool ShouldOfferOpen(const http::Request& r, std::string_view real_path) const;
  // Answers the file read-only with the trust banner.
  void ServeReadOnlyWithBanner(http::ResponseWriter& w, const http::Request& r, const session::OpenedFile& file,
                               const std::string& real_path) const;
  // POST /_/open-request: redeems a banner's nonce and asks to trust the folder.
  void HandleOpenRequest(http::ResponseWriter& w, http::Request& r) const;

  // A one-time nonce (10 minutes) for the read-only banner of real_path;
  // fails when 512 unexpired nonces are outstanding.
  base::Result<std::string> MintOpenNonce(const std::string& real_path) const;
  // Spends a nonce: its path and whether it was issued and unexpired.
  std::pair<std::string, bool> RedeemOpenNonce(const std::string& nonce) const;
  // No banner is offered for files in folder or below it from now on.
  void SuppressOpenDenied(const std::string& folder) const;
  // Whether path equals or lies under a suppressed folder.
  bool OpenDeniedCovers(std::string_view path) const;

 private:
  // One outstanding banner nonce.
  struct OpenNonce {
    std::string real_path;
    std::chrono::system_clock::time_point expires;
  };

  const site::Site& site_;
  read_access::Broker& broker_;
  PageSteps steps_;
  mutable std::mutex mu_;  // guards nonces_ and denied_
  mutable std::map<std::string, OpenNonce> nonces_;
  mutable std::vector<std::string> denied_;
};

// The 403 answer {"ok":false,"error":reason} of the open-request route.
void WriteOpenRefused(http::ResponseWriter& w, std::string_view reason);

}  // namespace fernwick::server::folder_trust
