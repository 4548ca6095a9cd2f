#include "core/shared/page_call/replies.h"

#include <string>

namespace fernwick::pagecall {

base::Context Bound(http::ResponseWriter& w, const http::Request& r) {
  (void)w.SetWriteDeadline(std::chrono::steady_clock::now() + kReplyWithin);
  return base::WithDeadline(r.context(), base::DeadlineAfter(kWorkWithin));
}

bool FromAppWindow(const http::Request& r) {
  return r.header.Get("User-Agent").find("FernwickApp/") != std::string::npos;
}

void Reply(http::ResponseWriter& w, int status, std::string_view body) {
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  (void)w.Write(body);
}

void Stream(http::ResponseWriter& w, const std::function<void(const Send& send)>& run) {
  (void)w.SetWriteDeadline(http::ResponseWriter::TimePoint{});
  w.header().Set("Content-Type", "application/x-ndjson");
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(200);
  if (!w.Flush()) return;
  // One write per line, so each line travels as one chunk.
  std::string line;
  Send send = [&w, &line](std::string_view value) {
    line.assign(value);
    line.push_back('\n');
    return w.Write(line).has_value() && w.Flush().has_value();
  };
  run(send);
}

}  // namespace fernwick::pagecall
