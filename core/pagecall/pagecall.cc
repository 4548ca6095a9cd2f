#include "core/pagecall/pagecall.h"

#include <string>

#include "lib/base/strings.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::pagecall {

bool FromAppWindow(const http::Request& r) {
  return base::Contains(r.header.Get("User-Agent"), kAppWindowAgent);
}

Bound::Bound(http::ResponseWriter& w, const http::Request& r)
    : ctx_(base::WithTimeout(r.context(), kCallLimit)) {
  (void)w.SetWriteDeadline(std::chrono::steady_clock::now() + kWriteLimit);
}

void Reply(http::ResponseWriter& w, int status, std::string_view body) {
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  (void)w.Write(body);
}

void Stream(http::ResponseWriter& w, const std::function<void(const Sender&)>& producer) {
  (void)w.SetWriteDeadline({});
  w.header().Set("Content-Type", "application/x-ndjson");
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(200);
  if (!w.Flush()) return;
  Sender send = [&w](std::string_view frame) {
    if (!w.Write(frame)) return false;
    if (!w.Write("\n")) return false;
    return w.Flush().has_value();
  };
  producer(send);
}

}  // namespace fernwick::pagecall
