// PageCalls: page commands, service calls and agent sends of a site's
// pages (POST /_/page-call/{token}, GET /_/page-events/{token}, POST
// /_/service-call/{token}, GET /_/service-events/{token}, POST
// /_/agent-send/{token}). Each checks that the request comes from the
// document's own page (never an installed app's window), reads the body
// within its limit and hands the call to the hooks.
//
// Holds no state of its own; depends on the site alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/pages/site/routes.h"
#include "core/pages/site/site.h"
#include "lib/base/context.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::server::page_calls {

class PageCalls {
 public:
  explicit PageCalls(const site::Site& site) : site_(site) {}
  PageCalls(const PageCalls&) = delete;
  PageCalls& operator=(const PageCalls&) = delete;

  // The handlers of its routes, by pattern (the site's route table gates them).
  site::RouteHandlers Routes() const;

  void HandlePageCall(http::ResponseWriter& w, http::Request& r) const;
  void HandlePageEvents(http::ResponseWriter& w, http::Request& r) const;
  void HandleServiceCall(http::ResponseWriter& w, http::Request& r) const;
  void HandleServiceEvents(http::ResponseWriter& w, http::Request& r) const;
  void HandleAgentSend(http::ResponseWriter& w, http::Request& r) const;

 private:
  // The path of the calling page's document, or none with the refusal written.
  std::optional<std::string> CallDocument(http::ResponseWriter& w, http::Request& r, bool offered) const;
  void RunCall(http::ResponseWriter& w, http::Request& r, const std::string& path, int64_t limit,
               const std::function<CallAnswer(const base::Context&, const PageCallRef&, std::string_view)>& hook) const;
  void RunEvents(http::ResponseWriter& w, http::Request& r, const std::string& path,
                 const std::function<void(const base::Context&, const PageCallRef&, const FrameSender&)>& hook) const;

  const site::Site& site_;
};

}  // namespace fernwick::server::page_calls
