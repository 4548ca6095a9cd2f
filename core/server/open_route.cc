// POST /_/open/{token}: a page asks to open a document, open a folder or
// reveal a file; the command package decides through the OpenPath hook.
#include "core/server/answers.h"
#include "core/server/server.h"
#include "lib/http/json_answer.h"
#include "lib/http/reader.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"

namespace fernwick::server {
namespace {

constexpr int64_t kMaxOpenBody = 8192;

void Answer(http::ResponseWriter& w, int status, json::Value v) {
  w.header().Set("Cache-Control", "no-store");
  (void)http::WriteJSON(w, status, v);
}

}  // namespace

void Server::HandleOpenPath(http::ResponseWriter& w, http::Request& r) const {
  if (IsHiddenRecalcRequest(r)) return WriteError(w, 403, "Forbidden");
  auto doc = LookupSession(w, r);
  if (!doc) return;
  if (TrustedWriteRevoked(*doc)) return WriteError(w, 401, "invalid token");
  if (!hooks_.OpenPath) return WriteError(w, 404, "This action is not available.");
  r.LimitBody(kMaxOpenBody);
  auto body = http::ReadAll(r.body());
  std::optional<json::Value> v;
  if (body) {
    if (auto parsed = json::Read(*body); parsed && parsed->IsObject()) v = std::move(*parsed);
  }
  std::string action, path;
  bool ok = v.has_value();
  if (ok) {
    for (const json::Member& m : v->object()) {
      if (m.key != "action" && m.key != "path") continue;
      if (!m.value.IsString()) {
        ok = false;
        break;
      }
      (m.key == "action" ? action : path) = m.value.string();
    }
  }
  if (!ok) return WriteError(w, 400, "The request is not valid.");
  std::string refusal = hooks_.OpenPath(doc->Path(), action, path);
  if (refusal.empty()) return Answer(w, 200, json::Value(json::Object{{"ok", true}}));
  Answer(w, 403, json::Value(json::Object{{"ok", false}, {"message", refusal}}));
}

}  // namespace fernwick::server
