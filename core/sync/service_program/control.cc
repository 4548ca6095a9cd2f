#include "core/sync/service_program/control.h"

#include <string_view>
#include <utility>

#include "lib/base/crypto.h"
#include "lib/http/json_answer.h"
#include "lib/json/value.h"

namespace fernwick::servicerun {

namespace {

constexpr std::string_view kBearer = "Bearer ";

bool Authorized(const std::string& secret, const http::Request& r) {
  if (secret.empty()) return false;
  std::string auth = r.header.Get("Authorization");
  if (!std::string_view(auth).starts_with(kBearer)) return false;
  std::string_view token = std::string_view(auth).substr(kBearer.size());
  if (token.size() != secret.size()) return false;
  return base::ConstantTimeEqual(token, secret);
}

void Error(http::ResponseWriter& w, int status, std::string_view text) {
  (void)http::WriteJSON(w, status, json::Value::MakeObject().Set("error", text));
}

}  // namespace

http::Handler ControlHandler(std::string secret, std::function<size_t()> roots) {
  return [secret = std::move(secret), roots = std::move(roots)](http::ResponseWriter& w, http::Request& r) {
    if (!Authorized(secret, r)) return Error(w, 401, "unauthorized");
    if (r.method == "GET" && r.path() == "/health") {
      size_t n = roots ? roots() : 0;
      (void)http::WriteJSON(w, 200, json::Value::MakeObject().Set("ok", true).Set("roots", n));
      return;
    }
    Error(w, 404, "not found");
  };
}

}  // namespace fernwick::servicerun
