#include "core/server/trust_request.h"

#include "core/server/server.h"


#include "core/server/asset_rules.h"
#include "core/server/save_answers.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::server {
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

template <typename... Args>
void Logf(const Server& srv, fmt::format_string<Args...> format, Args&&... args) {
  if (srv.log()) srv.log()->Printf(format, std::forward<Args>(args)...);
}

}  // namespace

void WriteTrustRefused(http::ResponseWriter& w) {
  NoStoreJSON(w);
  w.WriteHeader(403);
  (void)w.Write(kRefused);
}

void HandleTrustRequest(const Server& srv, TrustState& state, Broker& broker, http::ResponseWriter& w,
                        http::Request& r) {
  if (srv.IsHiddenRecalcRequest(r)) return WriteReadAccessRefusal(w);
  auto doc = srv.LookupSession(w, r);
  if (!doc) return;
  const Hooks& hooks = srv.hooks();
  if (!hooks.TrustRequest) return WriteTrustRefused(w);
  const std::string path = doc->Path();
  if (hooks.TrustedLive && hooks.TrustedLive(path)) return WriteTrusted(w);
  if (!session::Has(srv.Sessions()->Via(path), session::ViaOpened)) {
    Logf(srv, "Trust request refused for {}: the user never opened this file", doc->Rel());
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
    Logf(srv, "Trust request for {} was not asked; the next request asks again", doc->Rel());
    return WriteTrustRefused(w);
  }
  Logf(srv, "Trust request denied for {}; folder suppressed for this session", doc->Rel());
  WriteTrustRefused(w);
}

bool ShouldAutoRegister(const Server& srv, TrustState& state, const http::Request& r, std::string_view path) {
  const Hooks& hooks = srv.hooks();
  if (!hooks.Route) return false;
  if (!base::EqualFold(fp::Ext(path), kAppExtension)) return false;
  if (r.header.Has("Sec-Fetch-Dest") && r.header.Get("Sec-Fetch-Dest") != "document") return false;
  const std::string p(path);
  if (!hooks.TrustedCovers || !hooks.TrustedCovers(p)) return false;
  if (session::HasHiddenComponent(srv.Sessions()->HomeDir(), p) || srv.IsInternal(p)) return false;
  return state.TakeAutoRegistration();
}

AutoRegistration AutoRegister(const Server& srv, http::ResponseWriter& w, const http::Request& r,
                              const std::string& path) {
  if (!srv.hooks().Route) return {};
  auto [address, ok] = srv.hooks().Route(path);
  if (!ok) return {};
  if (auto doc = srv.Sessions()->LookupByPath(path)) return {std::move(doc), false};
  auto u = http::Parse(address);
  if (!u) return {};
  if (!r.url.raw_query.empty()) u->raw_query = r.url.raw_query;
  http::Redirect(w, r, u->String(), 302);
  return {nullptr, true};
}

}  // namespace fernwick::server
