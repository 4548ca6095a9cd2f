#include <memory>

#include "lib/http/client.h"
#include "lib/http/proxy_build.h"

namespace http {

base::Result<Handler> ReverseProxy(ProxyOptions opts) {
  if (opts.same_thread) return BuildProxy(std::move(opts), nullptr);
  auto client = std::make_shared<Client>(opts.client);
  return BuildProxy(std::move(opts), [client](ClientRequest& out, const ProxyRelay& relay, const ProxyFail& fail) {
    auto resp = client->Do(out);
    if (!resp) return fail(resp.error());
    relay((*resp)->status, (*resp)->header, (*resp)->body());
  });
}

}  // namespace http
