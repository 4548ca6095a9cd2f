#include "lib/http/json_answer.h"

namespace http {

base::Status WriteJSON(ResponseWriter& w, int status, const json::Value& v) {
  json::WriteOptions opts = json::GoOptions();
  opts.trailing_newline = true;
  return WriteJSON(w, status, v, opts);
}

base::Status WriteJSON(ResponseWriter& w, int status, const json::Value& v, const json::WriteOptions& opts) {
  std::string text = TRY(json::Write(v, opts));
  if (!w.header().Has("Content-Type")) w.header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  return w.Write(text);
}

}  // namespace http
