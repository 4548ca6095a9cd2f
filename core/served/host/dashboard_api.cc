#include "core/served/host/dashboard_api.h"

#include "core/served/storage/service_peer.h"
#include "core/served/front/forward.h"
#include "core/served/host/host.h"
#include "lib/http/proxy.h"

namespace fernwick::servedhost {

http::Handler DashboardAPISplit(http::Handler app, http::Handler forward) {
  return [app = std::move(app), forward = std::move(forward)](http::ResponseWriter& w, http::Request& r) {
    if (r.path().starts_with("/api/app/")) return app(w, r);
    forward(w, r);
  };
}

http::Handler Host::DashboardAPI() const {
  std::shared_ptr<servicelink::ServiceLink> link = link_;
  auto unavailable = [](http::ResponseWriter& w, const http::Request& r) {
    servedfront::WriteServiceUnavailable(w, r, servicelink::kServiceUnavailable);
  };
  if (!link) return unavailable;
  http::ProxyOptions o;
  o.target = "http://127.0.0.1:1";  // the rewrite sends every request to the peer's address
  o.forwarding_headers = false;
  o.rewrite = [link](http::ClientRequest& out, const http::Request& in) {
    const servicelink::Peer peer = link->CurrentPeer();
    servedfront::DropTrialHeaders(out.header);
    out.header.Del("Authorization");
    out.header.Del("Cookie");
    out.url = peer.url + "/v1/shell" + in.raw_path();
    if (!in.url.raw_query.empty()) out.url += "?" + in.url.raw_query;
    std::string_view host = peer.url;
    host.remove_prefix(std::string_view("http://").size());
    out.header.Set("Host", std::string(host.substr(0, host.find('/'))));
    out.header.Set("Authorization", "Bearer " + peer.secret);
    out.header.Set("X-Trial-Epoch", link->self_epoch());
    out.header.Set("X-Trial-Peer-Epoch", peer.epoch);
    out.header.Set("X-Trial-Public-Origin", "http://" + in.host);
  };
  o.error = [unavailable](http::ResponseWriter& w, const http::Request& in, const base::Error&) { unavailable(w, in); };
  http::Handler proxy = *http::LoopbackProxy(std::move(o));
  return [link, proxy, unavailable](http::ResponseWriter& w, http::Request& r) {
    if (link->detached()) return unavailable(w, r);
    const servicelink::Peer peer = link->CurrentPeer();
    if (peer.url.empty() || !served::ValidServicePeerAddress(peer.url)) return unavailable(w, r);
    proxy(w, r);
  };
}

}  // namespace fernwick::servedhost
