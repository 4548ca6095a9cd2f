#include "core/pages/site/answers.h"

#include "lib/http/json_answer.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::server {

std::string_view StatusCodeWord(int status) {
  switch (status) {
    case 401: return "unauthorized";
    case 402: return "payment-required";
    case 403: return "forbidden";
    case 404: return "not-found";
    case 413: return "too-large";
    case 415: return "unsupported-type";
    case 422: return "invalid-document";
    default: return "";
  }
}

void WriteSaveError(http::ResponseWriter& w, int status, std::string_view message, std::string_view code,
                    std::string_view reason) {
  json::Object o;
  if (!code.empty()) o.Set("code", json::Value(code));
  o.Set("error", json::Value(message));
  o.Set("msg", json::Value(message));
  o.Set("ok", json::Value(false));
  if (!reason.empty()) o.Set("reason", json::Value(reason));
  w.header().Set("Content-Type", "application/json");
  (void)http::WriteJSON(w, status, json::Value(std::move(o)));
}

void WriteError(http::ResponseWriter& w, int status, std::string_view message) {
  WriteSaveError(w, status, message, StatusCodeWord(status), "");
}

base::Error ActionRefusal(std::string message) { return base::Error(std::move(message), kActionRefusal); }

void WriteActionReply(http::ResponseWriter& w, int status, std::string_view message) {
  w.header().Set("Content-Type", "application/json");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  if (message.empty()) {
    (void)w.Write("{\"ok\":true}");
    return;
  }
  json::WriteOptions opts;
  opts.trailing_newline = false;
  opts.escape_html = false;
  std::string text = json::Write(json::Value(message), opts).value_or("\"\"");
  (void)w.Write("{\"ok\":false,\"message\":" + text + "}");
}

}  // namespace fernwick::server
