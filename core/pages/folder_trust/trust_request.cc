#include "core/pages/folder_trust/trust_request.h"

#include "core/pages/site/site.h"


#include "core/pages/site/asset_rules.h"
#include "core/pages/site/save_answers.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::server::folder_trust {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kRefused = R"({"ok":false,"error":"denied"})";
constexpr std::string_view kTrusted = R"({"ok":true})";
constexpr std::string_view kAppExtension = ".fernwick";

void WriteTrusted(http::ResponseWriter& w) {
  NoStoreJSON(w);
  w.WriteHeader(200);
  (void)w.Write(kTrusted);
}

}  // namespace

void WriteTrustRefused(http::ResponseWriter& w) {
  NoStoreJSON(w);
  w.WriteHeader(403);
  (void)w.Write(kRefused);
}

void HandleTrustRequest(const site::Site& site, TrustState& state, read_access::Broker& broker,
                        http::ResponseWriter& w, http::Request& r) {
  if (site.IsHiddenRecalcRequest(r)) return WriteReadAccessRefusal(w);
  auto doc = site.LookupSession(w, r);
  if (!doc) return;
  const Hooks& hooks = site.hooks();
  if (!hooks.TrustRequest) return WriteTrustRefused(w);
  const std::string path = doc->Path();
  if (hooks.TrustedLive && hooks.TrustedLive(path)) return WriteTrusted(w);
  if (!session::Has(site.Sessions()->Via(path), session::ViaOpened)) {
    site.Logf("Trust request refused for {}: the user never opened this file", doc->Rel());
    return WriteTrustRefused(w);
  }
  if (state.TrustDeniedCovers(path)) return WriteTrustRefused(w);

  bool suppressed = false;
  TrustAnswer answer;
  bool ran = broker.RunPrompt([&] {
    // Another request from this folder may have been declined while this
    // one waited for the slot.
    if (state.TrustDeniedCovers(path)) {
      suppressed = true;
      return;
    }
    answer = hooks.TrustRequest(path, true);
    // Noted before the slot is given up, so a request from the same folder
    // waiting for it is refused unasked. A question that could not be
    // shown is no answer: the next request asks again.
    if (!answer.approved && !answer.unasked) state.SuppressTrustDenied(fp::Dir(path));
  });
  if (!ran || suppressed) return WriteTrustRefused(w);
  if (answer.approved) return WriteTrusted(w);
  if (answer.unasked) {
    site.Logf("Trust request for {} was not asked; the next request asks again", doc->Rel());
    return WriteTrustRefused(w);
  }
  site.Logf("Trust request denied for {}; folder suppressed for this session", doc->Rel());
  WriteTrustRefused(w);
}

bool ShouldAutoRegister(const site::Site& site, TrustState& state, const http::Request& r, std::string_view path) {
  const Hooks& hooks = site.hooks();
  if (!hooks.Route) return false;
  if (!base::EqualFold(fp::Ext(path), kAppExtension)) return false;
  if (r.header.Has("Sec-Fetch-Dest") && r.header.Get("Sec-Fetch-Dest") != "document") return false;
  const std::string p(path);
  if (!hooks.TrustedCovers || !hooks.TrustedCovers(p)) return false;
  if (session::HasHiddenComponent(site.Sessions()->HomeDir(), p) || site.IsInternal(p)) return false;
  return state.TakeAutoRegistration();
}

AutoRegistration AutoRegister(const site::Site& site, http::ResponseWriter& w, const http::Request& r,
                              const std::string& path) {
  if (!site.hooks().Route) return {};
  auto [address, ok] = site.hooks().Route(path);
  if (!ok) return {};
  if (auto doc = site.Sessions()->LookupByPath(path)) return {std::move(doc), false};
  auto u = http::Parse(address);
  if (!u) return {};
  if (!r.url.raw_query.empty()) u->raw_query = r.url.raw_query;
  http::Redirect(w, r, u->String(), 302);
  return {nullptr, true};
}


site::RouteHandlers TrustRequests::Routes() const {
  return {
      {"POST /_/workspace-request/{token}", [this](http::ResponseWriter& w, http::Request& r) { Handle(w, r); }},
  };
}

}  // namespace fernwick::server::folder_trust
