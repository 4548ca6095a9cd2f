#include "core/fernwick/router.h"

#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::fernwick {

bool IsWrite(std::string_view method) { return !(method == "GET" || method == "HEAD" || method == "OPTIONS"); }

http::Handler CountWrites(App& a, http::Handler next) {
  return [&a, next = std::move(next)](http::ResponseWriter& w, http::Request& r) {
    if (!IsWrite(r.method)) {
      next(w, r);
      return;
    }
    {
      std::lock_guard lk(a.rt->writes_mu);
      if (a.rt->writes_closed) {
        w.header().Set("Retry-After", "2");
        http::Error(w, "Fernwick is restarting; try again in a moment.", 503);
        return;
      }
      a.rt->writes_in_flight++;
    }
    next(w, r);
    a.rt->writes_in_flight--;
  };
}

http::Handler HostRouter(App& a) {
  return [&a](http::ResponseWriter& w, http::Request& r) {
    auto hp = http::SplitHostPort(r.host);
    if (!hp || hp->second != std::to_string(a.rt->port.load())) {
      http::Error(w, "Forbidden", 403);
      return;
    }
    http::Error(w, "Nothing is open at this address", 404);
  };
}

}  // namespace fernwick::fernwick
