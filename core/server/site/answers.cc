#include "core/server/site/answers.h"

#include "lib/http/json_answer.h"
#include "lib/json/value.h"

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

}  // namespace fernwick::server
