#include "core/pages/site/page_json_answer.h"

#include "lib/json/writer.h"

namespace fernwick::server {

void WritePageJSON(http::ResponseWriter& w, int status, const json::Value& value) {
  auto text = json::Write(value, json::GoOptions());
  if (!text) return http::Error(w, "Internal Server Error", 500);
  text->push_back('\n');
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  (void)w.Write(*text);
}

void WritePageJSONError(http::ResponseWriter& w, int status, std::string_view message) {
  WritePageJSON(w, status, json::Value(json::Object{{"error", json::Value(message)}}));
}

base::Result<std::string> ReadAtMost(http::Reader& body, size_t limit) {
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    size_t n = TRY(body.Read(buf, std::min(sizeof buf, limit - out.size())));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

}  // namespace fernwick::server
